#!/bin/bash
# Source coverage of the product code that a fuzz corpus reaches, per file.
#
#   fuzz/coverage.sh [corpus-dir...]     # default: the committed seed corpus
#
# Builds the fuzzers with coverage in build/fuzz-coverage (asan preset settings), replays each
# input once and prints llvm-cov's report for link/, reports/ and ui/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/fuzz-coverage
[ $# -gt 0 ] || set -- "$root/fuzz/corpus"

cmake --preset asan -B "$build" -DRAVAVU_FUZZ_COVERAGE=ON -DRAVAVU_BUILD_PACKAGING=OFF >/dev/null
cmake --build "$build" --target ravavu_fuzz_reports ravavu_fuzz_window -j "${JOBS:-1}" >/dev/null

profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
export QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp
for fuzzer in ravavu_fuzz_reports ravavu_fuzz_window; do
    # One process per input: an input that breaks an invariant aborts its process, and only that
    # input's profile is lost.
    mkdir -p "$profiles/$fuzzer"
    stopped=0
    while IFS= read -r -d '' input; do
        LLVM_PROFILE_FILE="$profiles/$fuzzer/%p.profraw" \
            "$build/fuzz/$fuzzer" -runs=1 "$input" >/dev/null 2>&1 || stopped=$((stopped + 1))
    done < <(find "$@" -type f -print0)
    llvm-profdata merge -sparse "$profiles/$fuzzer"/*.profraw -o "$profiles/$fuzzer.profdata"
    echo "== $fuzzer ($stopped inputs aborted)"
    llvm-cov report "$build/fuzz/$fuzzer" -instr-profile="$profiles/$fuzzer.profdata" \
        "$root/link" "$root/reports" "$root/ui"
done
