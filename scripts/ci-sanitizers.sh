#!/bin/bash
# CI: the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer (`asan` preset),
# the fuzzers' bounded runs (label `fuzz`, built in the `asan` build) and the suite under
# ThreadSanitizer (`tsan` preset). Every stage runs even after one fails; the script fails when any
# did, and ends with how long each took.
#
#   scripts/ci-sanitizers.sh            # everything
#   JOBS=1 scripts/ci-sanitizers.sh     # fewer parallel jobs (default: nproc)
#   STAGES="asan fuzz" scripts/ci-sanitizers.sh
#
# The presets' test environments make every finding fatal (halt_on_error, abort_on_error).
set -uo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
STAGES=${STAGES:-"asan fuzz tsan"}

./scripts/install-deps.sh || exit 1

declare -a names=() seconds=() results=()
failed=0

stage() {
    local name=$1
    shift
    echo "=== ${name}: $*"
    local start=$SECONDS
    "$@"
    local rc=$?
    names+=("$name")
    seconds+=($((SECONDS - start)))
    if [ $rc -eq 0 ]; then results+=("ok"); else results+=("FAILED ($rc)"); failed=1; fi
    return $rc
}

wanted() { [[ " $STAGES " == *" $1 "* ]]; }

build_preset() {
    local preset=$1
    stage "${preset} configure" cmake --preset "$preset" &&
        stage "${preset} build" cmake --build --preset "$preset" -j "$JOBS"
}

if wanted asan || wanted fuzz; then
    build_preset asan
    asan_built=$?
    if [ $asan_built -eq 0 ]; then
        # The page's tests (label web) run once, in make test: nothing of theirs is instrumented.
        wanted asan && stage "asan tests" ctest --preset asan -LE "fuzz|web" -j "$JOBS"
        # One fuzzer at a time: each is given a fixed time and uses a core to the full.
        wanted fuzz && stage "fuzz tests (asan)" ctest --preset asan -L fuzz
    fi
fi

if wanted tsan; then
    build_preset tsan && stage "tsan tests" ctest --preset tsan -LE web -j "$JOBS"
fi

echo
echo "=== sanitizer CI summary (JOBS=${JOBS})"
total=0
for i in "${!names[@]}"; do
    printf '%-22s %6ds  %s\n' "${names[$i]}" "${seconds[$i]}" "${results[$i]}"
    total=$((total + seconds[i]))
done
printf '%-22s %6ds\n' "total" "$total"
exit $failed
