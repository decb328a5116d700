# Run by CPack on the packages it has made. CPack calls ldconfig from
# maintainer scripts of its own, where Debian uses the ldconfig trigger a
# library package declares, and it cannot mark a package Multi-Arch. Each
# package that needs either is unpacked and built again with dpkg-deb.

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name ${package} NAME)
  string(REGEX REPLACE "_.*" "" name ${file_name})
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/control-fixes/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  set(changed FALSE)
  if(EXISTS ${tree}/DEBIAN/triggers)
    file(STRINGS ${tree}/DEBIAN/triggers triggers REGEX "ldconfig")
    if(triggers)
      file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
      set(changed TRUE)
    endif()
  endif()
  if(name IN_LIST CPACK_KOVRA_MULTIARCH_SAME)
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "Architecture: [^\n]*\n" "\\0Multi-Arch: same\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    set(changed TRUE)
  endif()

  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${package}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
