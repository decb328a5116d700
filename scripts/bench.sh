#!/usr/bin/env bash
# Installs what is missing, builds in Release with the benchmarks and runs
# them: start-up against a bare Qt dialog (offscreen and on one Xvfb), one
# button press against the I/O library's own calls, one press onto a Modbus
# TCP module against libmodbus alone (a module of coils, one of a holding
# register, and one written coil by coil), one press onto a Modbus RTU
# module on a pty, one press behind a serial device server's raw port
# against one over TCP and libmodbus RTU through socat, the first failure
# box, and on a stand-in 800x480 touch panel the start-up and the input
# panel. Ends with one table of the results.
#
# KOVRA_BENCH_RUNS (start-up runs of each program, default 40),
# KOVRA_BENCH_ROUNDS (press rounds, default 7), KOVRA_BENCH_BOXES (boxes,
# default 50) and KOVRA_BENCH_TAPS (input panel rounds, default 20) trade
# time for steadier figures.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

# socat bridges libmodbus's RTU to the device server's raw port.
ensure_packages packages.txt bench-packages.txt modbus-packages.txt
dir=$top/build-release
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKOVRA_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
bench=$dir/bench

runs=${KOVRA_BENCH_RUNS:-40}
rounds=${KOVRA_BENCH_ROUNDS:-7}
boxes=${KOVRA_BENCH_BOXES:-50}

work=$(mktemp -d /tmp/kovra-bench.XXXXXX)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Qt wants a private runtime directory; the session may have none.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
unset QT_QPA_PLATFORM QT_PLUGIN_PATH QT_QPA_GENERIC_PLUGINS QELSDK_BACKPLANE QELSDK_TRACE

# One X server for the whole run; it names its display when it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=:$(head -n1 "$work/display")

# Sets wrap to the startup words of a stand-in screen in directory $1, as
# the framebuffer tests use it (needs root): a mount namespace of its own.
standin_wrap() {
    local word
    wrap=()
    for word in "$(command -v unshare)" -m --propagation private sh "$top/tests/framebuffer/on_standin_screen.sh" "$1" \
                "$dir/tests/framebuffer/libframebuffer_standin.so"; do
        wrap+=(--wrap "$word")
    done
}

rows=$work/rows
: >"$rows"
# Shows a benchmark's output and keeps its table rows for the end.
run() {
    "$@" 2> >(grep -v 'propagateSizeHints' >&2) | while IFS= read -r line; do
        if [[ "$line" == "@row "* ]]; then
            echo "${line#@row }" >>"$rows"
        else
            echo "$line"
        fi
    done
    return "${PIPESTATUS[0]}"
}

startup=("$bench/startup_bench" --kovra "$dir/src/app/kovra_do" --floor "$bench/floor_dialog"
         --plugins "$bench/plugins" --runs "$runs")
echo "== start-up"
run "${startup[@]}" --platform offscreen
DISPLAY=$display run "${startup[@]}" --platform xcb
# The framebuffer: a stand-in /dev/fb0 in a mount namespace of its own, as
# the framebuffer tests use (needs root). Both dialogs keep their own size
# there and have the same style.
if [ "$(id -u)" -eq 0 ]; then
    screen=$work/framebuffer
    mkdir "$screen"
    truncate -s $((1280 * 1024 * 4)) "$screen/fb"
    standin_wrap "$screen"
    FRAMEBUFFER_STANDIN_SIZE=1280x1024 QT_QPA_FB_FORCE_FULLSCREEN=0 QT_STYLE_OVERRIDE=Fusion QT_QPA_FB_DISABLE_INPUT=1 \
        run "${startup[@]}" --platform linuxfb "${wrap[@]}"
    # A 7-inch panel with a touch screen and nothing else, its FIFO held open
    # so that the toolkit never reads its end: both dialogs read the touch
    # screen, and the input panel is not shown yet.
    panel=$work/panel
    mkdir "$panel"
    truncate -s $((800 * 480 * 4)) "$panel/fb"
    mkfifo "$panel/touch"
    exec {touch}<>"$panel/touch"
    standin_wrap "$panel"
    FRAMEBUFFER_STANDIN_SIZE=800x480 QT_QPA_FB_FORCE_FULLSCREEN=0 QT_STYLE_OVERRIDE=Fusion QT_QPA_FB_NO_LIBINPUT=1 \
        QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS=/dev/input/touch \
        run "${startup[@]}" --platform linuxfb --label "linuxfb, touch panel" "${wrap[@]}"
    # The same bare dialog with Qt Virtual Keyboard as its input method, which
    # Qt Quick draws in software on the framebuffer: what it would cost.
    FRAMEBUFFER_STANDIN_SIZE=800x480 QT_QPA_FB_FORCE_FULLSCREEN=0 QT_STYLE_OVERRIDE=Fusion QT_QPA_FB_NO_LIBINPUT=1 \
        QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS=/dev/input/touch \
        run "${startup[@]}" --platform linuxfb --label "linuxfb, touch panel, B with Qt Virtual Keyboard" \
        --floor-env QT_IM_MODULE=qtvirtualkeyboard --floor-env QT_QUICK_BACKEND=software "${wrap[@]}"
    exec {touch}>&-
else
    echo "start-up on the framebuffer: left out, its stand-in screen needs root"
fi

echo
echo "== one press"
run "$bench/press_bench" --benchmark_color=false --benchmark_min_time=0.2 --rounds="$rounds"

echo
echo "== one press onto a Modbus TCP module: coils, a register, coil by coil"
run "$bench/bus_press_bench" --benchmark_color=false --benchmark_min_time=0.2 --rounds="$rounds"

echo
echo "== one press onto a Modbus RTU module on a serial line"
run "$bench/serial_press_bench"

echo
echo "== one press behind a serial device server (rtutcp) against Modbus TCP and libmodbus RTU over socat"
run "$bench/rtutcp_press_bench" --benchmark_color=false --rounds="$rounds"

echo
echo "== first failure box"
QT_QPA_PLATFORM=offscreen run "$bench/failure_box_bench" --boxes "$boxes"
QT_QPA_PLATFORM=xcb DISPLAY=$display run "$bench/failure_box_bench" --boxes "$boxes"

echo
echo "== the input panel on a touch panel"
if [ "$(id -u)" -eq 0 ]; then
    keys=$work/keys
    mkdir "$keys"
    standin_wrap "$keys"
    run "$bench/touch_bench" --kovra "$dir/src/app/kovra_do" --screen "$keys" --size 800x480 \
        --rounds "${KOVRA_BENCH_TAPS:-20}" "${wrap[@]}"
else
    echo "the input panel: left out, its stand-in screen needs root"
fi

echo
echo "A: kovra_do, RunOutputCommand, the library's press onto a bus, the failure box or the input panel;"
echo "B: the bare Qt dialog, the library's calls alone, libmodbus alone, the library's press over Modbus TCP."
format='%-40s %-20s %-10s %-18s %s\n'
printf "$format" measurement A B "ratio / target" result
while IFS='|' read -r name a b target result; do
    printf "$format" "$name" "$a" "$b" "$target" "$result"
done <"$rows"
