#!/bin/sh
# Runs a program on a stand-in screen in a mount namespace of its own:
# unshare -m --propagation private sh on_standin_screen.sh DIR PRELOAD PROGRAM...
# /dev is overlaid so that nothing is created on the machine's own. DIR/fb,
# when there, is bound at /dev/fb0 and DIR/kbd, DIR/pointer and DIR/touch at
# /dev/input/; /dev/tty0 is a plain file. With RUN_AS_UID set the program
# runs as that user, without groups.
set -eu
dir=$1
preload=$2
shift 2
mkdir -p "$dir/upper" "$dir/work"
mount -t overlay overlay -o "lowerdir=/dev,upperdir=$dir/upper,workdir=$dir/work" /dev
# The machine's own screens stay out of the test's choice.
rm -rf /dev/fb* /dev/dri /dev/input
if [ -e "$dir/fb" ]; then
    : >/dev/fb0
    mount --bind "$dir/fb" /dev/fb0
fi
: >/dev/tty0
mkdir /dev/input
for device in kbd pointer touch; do
    if [ -e "$dir/$device" ]; then
        : >"/dev/input/$device"
        mount --bind "$dir/$device" "/dev/input/$device"
    fi
done
if [ -n "${RUN_AS_UID:-}" ]; then
    exec setpriv --reuid="$RUN_AS_UID" --regid="$RUN_AS_UID" --clear-groups env LD_PRELOAD="$preload" "$@"
fi
exec env LD_PRELOAD="$preload" "$@"
