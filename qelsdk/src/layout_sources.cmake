# The layout parser's sources and the support they need. The tests and the
# fuzz targets build them on their own, as the library exports none of it.
set(qelsdk_layout_sources
  ${CMAKE_CURRENT_LIST_DIR}/bus_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_span.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support.cpp
)
