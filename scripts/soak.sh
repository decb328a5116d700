#!/usr/bin/env bash
# The fault-injection soak on Modbus TCP, RTU and RTU over TCP: presser processes on the
# library behind a relay that spoils a share of the exchanges, then a check
# that every write reported done is on the module, that failures come back
# in time and that nothing leaks. Prints a table per run and exits 1 when
# any breaks an invariant. Builds in build-soak.
#
# Usage: scripts/soak.sh [PRESSES] [SEED] [OPTION...]
#   PRESSES per process (700), SEED of the relay and the pressers (1);
#   --transport tcp|rtu|rtutcp  one transport only (all three; rtutcp is
#                          the serial line behind a device server)
#   --modules A,B          the modules, a presser each: fc15, fc5v, ... (the
#                          write function, v for a read-back), unit1, unit2
#                          or all (all on TCP; on RTU and rtutcp, where one press has
#                          the line at a time, unit1 and then unit2, four
#                          each, one of every mapping)
#   --kinds A,B            fault kinds (all of the transport's: see
#                          tests/soak/soak_common.py)
#   --rate R               share of requests spoiled (0.3)
#   --sequence A,B         kinds (or pass) for the requests in turn, over
#                          and over, in place of a random draw
#   --timeout MS           the bus timeout (100)
#   --lock-wait MS         the longest a press may wait for the serial line
#                          (on RTU four of the line's longest presses)
#   --windows N            reply windows (3 timeouts each) a press may
#                          listen out besides one before each request on
#                          RTU (2 there: before taking the line, after a
#                          failure)
#   --bound MS             the longest a failing press may take (computed
#                          from the above for each module; printed)
#   --connections A,B      rtutcp: pass, reset or mute for the device
#                          server's connections in turn, in place of a draw
#   --nemesis A,B          what befalls the pressers besides the line's
#                          faults, drawn from SEED: pause (stopped now and
#                          then for up to four timeouts, a failure's bound
#                          growing by that), kill (killed within a press
#                          and another started on its module, which goes
#                          on; the killed press may be done or failed,
#                          none after it a false success)
#   --work DIR             keeps the logs and records there
# One fault sequence, e.g. to see a false success again: a reply sent
# twice, the second copy taken for the answer to the next, lost, request:
#   scripts/soak.sh 100 1 --transport rtu --modules fc15 --sequence twice,drop-request
# or the adapter's echo of a module's last single write, which is byte for
# byte the module's reply, caught by the read-back of a serial line:
#   scripts/soak.sh 20 7 --transport rtu --modules fc5 --sequence pass,pass,echo
# or pressers paused and killed on a serial line:
#   scripts/soak.sh 30 7 --transport rtu --modules unit1 --nemesis pause,kill
set -euo pipefail
source "$(dirname "$0")/setup.sh"

presses=700 seed=1 transports="tcp rtu rtutcp" modules=""
options=()
positional=0
while [ $# -gt 0 ]; do
    case $1 in
        --transport) transports=$2 ;;
        --modules) modules=$2 ;;
        --kinds) options+=(--kinds "$2") ;;
        --rate) options+=(--rate "$2") ;;
        --sequence) options+=(--sequence "$2") ;;
        --timeout) options+=(--timeout-ms "$2") ;;
        --lock-wait) options+=(--lock-wait-ms "$2") ;;
        --windows) options+=(--windows "$2") ;;
        --bound) options+=(--bound-ms "$2") ;;
        --nemesis) options+=(--nemesis "$2") ;;
        --connections) options+=(--connections "$2") ;;
        --work) work=$2 ;;
        -*)
            sed -n '/^# Usage:/,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
            exit 2
            ;;
        *)
            positional=$((positional + 1))
            [ $positional -eq 1 ] && presses=$1 || seed=$1
            shift
            continue
            ;;
    esac
    shift 2
done

ensure_packages modbus-packages.txt packages.txt
dir=$top/build-soak
configure_tree "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" --target soak_presser -j "$(nproc)"

status=0
for transport in $transports; do
    sets=${modules:-$([ "$transport" = tcp ] && echo all || echo unit1 unit2)}
    for set in $sets; do
        /usr/bin/python3 "$top/tests/soak/soak_run.py" --transport "$transport" --modules "$set" \
            --presser "$dir/tests/soak/soak_presser" --presses "$presses" --seed "$seed" \
            ${work:+--work "$work/$transport-${set//,/-}"} "${options[@]}" || status=1
        echo
    done
done
exit $status
