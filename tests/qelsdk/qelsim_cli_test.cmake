# Runs the qelsim viewer as a user would. Needs QELSIM (the program),
# SHIPPED_LAYOUT (the package's layout file, the built-in layout) and
# WORK_DIR (a scratch directory, emptied first).

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(ENV{QELSDK_STATE_DIR} "${WORK_DIR}/state")
# The built-in layout, whatever this machine's own layout files hold.
set(ENV{QELSDK_BACKPLANE} "${SHIPPED_LAYOUT}")
unset(ENV{QELSDK_TRACE})

# Runs qelsim with ARGN; fails unless it exits with want_status. Leaves its
# output in out and err.
function(run_qelsim want_status)
  execute_process(COMMAND "${QELSIM}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT status STREQUAL want_status)
    message(FATAL_ERROR "qelsim ${ARGN}: exit ${status}, want ${want_status}\n"
                        "stdout:\n${stdout}\nstderr:\n${stderr}")
  endif()
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

# The pieces after text are one string, split over lines.
function(expect_in text)
  string(CONCAT what ${ARGN})
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${what}\" in:\n${text}")
  endif()
endfunction()

run_qelsim(0 show)
expect_in("${out}" "backplane from ${SHIPPED_LAYOUT}: 5 modules, generation ")
expect_in("${out}" "slot  1  do  16 channels  0x00000000  ................\n")
expect_in("${out}" "slot  2  do  32 channels  0x00000000  ................................\n")
expect_in("${out}" "slot  3  do   8 channels  0x00000000  ........\n")
expect_in("${out}" "slot  4  mf   4 channels  0x00000000  ....\n")
expect_in("${out}" "slot  5  mf   8 channels  0x00000000  ........\n")
expect_in("${out}" "empty slots: 0 6 7 8 9 10 11 12 13 14 15\n")

run_qelsim(0 --help)
expect_in("${out}" "Usage: qelsim COMMAND")
run_qelsim(0 reset)

run_qelsim(2 bogus)
expect_in("${err}" "qelsim: unknown command 'bogus'\nUsage:")
run_qelsim(2 show extra)
expect_in("${err}" "too many arguments")
run_qelsim(2)

# Arguments the commands do not take, each with its reason.
function(expect_usage_error reason)
  run_qelsim(2 ${ARGN})
  expect_in("${err}" "qelsim: ${reason}\nUsage:")
endfunction()
expect_usage_error("--interval wants 10 to 60000 milliseconds, not '5'" watch --interval 5)
expect_usage_error("--interval wants 10 to 60000 milliseconds, not '+100'" watch --interval +100)
expect_usage_error("--interval wants 10 to 60000 milliseconds, not '100ms'" watch --interval 100ms)
expect_usage_error("watch takes only --interval MS" watch --interval)
expect_usage_error("watch takes only --interval MS" watch 100)
expect_usage_error("too many arguments" watch --interval 100 extra)
expect_usage_error("too many arguments" check a b)
expect_usage_error("too many arguments" reset extra)
expect_usage_error("scan wants a bus name" scan)
foreach(units 0-5 5-3 1-248 7 a-b -3 1-)
  expect_usage_error("--units wants A-B within 1-247, A not above B, not '${units}'" scan plc --units ${units})
endforeach()
foreach(timeout 5 10001 50ms)
  expect_usage_error("--timeout wants 10 to 10000 milliseconds, not '${timeout}'" scan plc --timeout ${timeout})
endforeach()
expect_usage_error("scan takes only --units A-B and --timeout MS" scan plc --units)
expect_usage_error("scan takes only --units A-B and --timeout MS" scan plc --interval 100)
# A bus the layout in effect lacks: one line, no usage.
run_qelsim(2 scan plc)
if(NOT err STREQUAL "qelsim: no bus 'plc' in the layout from ${SHIPPED_LAYOUT}\n")
  message(FATAL_ERROR "scan of a missing bus said:\n${err}")
endif()

# check without a file: the layout in effect, named; here the shipped one,
# all simulated.
run_qelsim(0 check)
expect_in("${out}" "layout from ${SHIPPED_LAYOUT}: 5 modules\nslot  1  do  16 channels  simulated\n")
expect_in("${out}" "slot  5  mf   8 channels  simulated\nempty slots: 0 6 7 8 9 10 11 12 13 14 15\n")

# Without QELSDK_BACKPLANE: the user's file under XDG_CONFIG_HOME, else
# under ~/.config, else the machine's, else the built-in layout.
unset(ENV{QELSDK_BACKPLANE})
file(WRITE "${WORK_DIR}/config/qelsdk/backplane.layout" "7 do 4\n")
file(WRITE "${WORK_DIR}/home/.config/qelsdk/backplane.layout" "8 mf 2\n")
set(ENV{HOME} "${WORK_DIR}/home")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/config")
run_qelsim(0 check)
expect_in("${out}" "layout from ${WORK_DIR}/config/qelsdk/backplane.layout: 1 modules\n"
                   "slot  7  do   4 channels  simulated\n")
unset(ENV{XDG_CONFIG_HOME})
run_qelsim(0 check)
expect_in("${out}" "layout from ${WORK_DIR}/home/.config/qelsdk/backplane.layout: 1 modules\n"
                   "slot  8  mf   2 channels  simulated\n")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/no-config")
if(EXISTS /etc/qelsdk/backplane.layout)
  set(in_effect "/etc/qelsdk/backplane.layout")
else()
  set(in_effect "the built-in default")
endif()
run_qelsim(0 check)
expect_in("${out}" "layout from ${in_effect}: ")
run_qelsim(0 show)
expect_in("${out}" "backplane from ${in_effect}: ")
set(ENV{QELSDK_BACKPLANE} "${SHIPPED_LAYOUT}")

file(WRITE "${WORK_DIR}/layout" "1 do 8\n1 mf 4\n")
set(ENV{QELSDK_BACKPLANE} "${WORK_DIR}/layout")
run_qelsim(1 show)
expect_in("${err}" "qelsdk: ${WORK_DIR}/layout:2: slot 1 appears twice (first on line 1)\n")
run_qelsim(1 check "${WORK_DIR}/layout")
expect_in("${err}" "qelsdk: ${WORK_DIR}/layout:2: slot 1 appears twice (first on line 1)\n")

# check says how each bus module takes its outputs, in the layout's own
# words, and refuses words that do not fit together.
file(WRITE "${WORK_DIR}/mapped" "bus plc tcp 192.0.2.1\n"
           "1 do 16 @plc coil=0 fc=15\n2 do 8 @plc fc=5 coil=100 unit=2\n"
           "3 do 32 @plc unit=3 reg=40 fc=16\n4 mf 4 @plc verify fc=6 reg=0 unit=4\n")
run_qelsim(0 check "${WORK_DIR}/mapped")
expect_in("${out}" "slot  1  do  16 channels  @plc unit=1 coil=0\n"
                   "slot  2  do   8 channels  @plc unit=2 coil=100 fc=5\n"
                   "slot  3  do  32 channels  @plc unit=3 reg=40\n"
                   "slot  4  mf   4 channels  @plc unit=4 reg=0 fc=6 verify\n")
file(WRITE "${WORK_DIR}/mapped" "bus plc tcp 192.0.2.1\n1 do 16 @plc reg=0 fc=5\n")
run_qelsim(1 check "${WORK_DIR}/mapped")
expect_in("${err}" "qelsdk: ${WORK_DIR}/mapped:2: fc=5 does not fit registers (want 16 or 6)\n")
