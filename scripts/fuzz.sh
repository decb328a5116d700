#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a while.
# Usage: scripts/fuzz.sh [SECONDS]   (default $FUZZ_SECONDS, else 30 each)
# Exits non-zero, naming the input left behind, when a target crashes,
# reports or finds a mismatch.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

seconds=${1:-${FUZZ_SECONDS:-30}}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz.sh: SECONDS must be a positive whole number, not \"$seconds\"" >&2
    exit 2
fi
targets=(fuzz_number_rules fuzz_dlginit fuzz_layout)
out="$top/build-fuzz"

ensure_packages packages.txt check-packages.txt

# The fuzz targets are a project of their own, so the product build keeps
# its compiler and flags.
if [ ! -f "$out/CMakeCache.txt" ]; then
    cmake -S "$top/fuzz" -B "$out" -DCMAKE_CXX_COMPILER=clang++-14
fi
cmake --build "$out" -j "$(nproc)"

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export UBSAN_OPTIONS=print_stacktrace=1

summary=()
failed=0
for target in "${targets[@]}"; do
    # A scratch corpus, so that the seeds in the repository stay as they are.
    corpus="$out/corpus/$target"
    artifacts="$out/artifacts/$target"
    log="$out/logs/$target.log"
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts" "$out/logs"
    cp -R "$top/fuzz/corpus/$target/." "$corpus/"

    echo "== $target: $seconds s"
    # One input taking 10 s is a hang, reported as a timeout artifact.
    status=0
    "$out/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?

    # The run count: the final statistics when the run ended normally, else
    # the last progress line before the report.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ -z "$runs" ]; then
        runs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
    fi
    runs=${runs:-0}

    left=$(find "$artifacts" -type f | sort | head -n 1)
    if [ "$status" -eq 0 ] && [ -z "$left" ]; then
        summary+=("$target: $runs runs in $seconds s, ok")
        continue
    fi
    failed=1
    kind="exit status $status"
    for word in "FUZZ CHECK FAILED" "ERROR: AddressSanitizer" "runtime error" \
        "ERROR: LeakSanitizer" "ERROR: libFuzzer" "deadly signal"; do
        line=$(grep -m 1 -- "$word" "$log" || true)
        if [ -n "$line" ]; then
            kind=$line
            break
        fi
    done
    tail -n 40 "$log" >&2
    summary+=("$target: FAILED after $runs runs: $kind; input: ${left:-none saved}; log: $log")
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
