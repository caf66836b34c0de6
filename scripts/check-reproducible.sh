#!/bin/bash
# make check-reproducible: the committed sources give the same release, byte for byte, whoever
# builds them where and when. Two clones of HEAD, in folders of different names and depths, the
# second made and built under umask 077 some minutes after the first; both `make release`; every
# file of the two build/release/ folders compared. On a difference diffoscope (if installed)
# says where.
#
#   scripts/check-reproducible.sh [WORK_DIR]    (default: a new folder under /tmp, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$PWD
work=${1:-$(mktemp -d /tmp/ravavu-reproducible.XXXXXX)}
keep=${1:+yes}
cleanup() { [ -n "$keep" ] || rm -rf "$work"; }
trap cleanup EXIT

commit=$(git rev-parse HEAD)
first=$work/first/ravavu
second=$work/second-build/in/another/folder/src
start=$SECONDS

build() {  # FOLDER UMASK
    (umask "$2" && git clone -q --no-local "$source_tree" "$1" && cd "$1" && git checkout -q "$commit" &&
        ./scripts/release.sh >"$1.log" 2>&1) || { tail -30 "$1.log" >&2; exit 1; }
}

echo "check-reproducible: $commit, first build in $first (umask 022)"
build "$first" 022
echo "check-reproducible: second build in $second (umask 077), $((SECONDS - start)) s later"
build "$second" 077

status=0
a=$first/build/release
b=$second/build/release
# Every file, those in folders (the package manifests) too.
files() { (cd "$1" && find . -type f | sort); }
if [ "$(files "$a")" != "$(files "$b")" ]; then
    echo "FAIL: the releases hold different files:" >&2
    diff <(files "$a") <(files "$b") >&2 || true
    status=1
fi
for name in $(files "$a"); do
    name=${name#./}
    file=$a/$name
    [ -f "$b/$name" ] || continue
    if cmp -s "$file" "$b/$name"; then
        echo "same: $name"
    else
        echo "FAIL: $name differs" >&2
        status=1
        if command -v diffoscope >/dev/null; then
            diffoscope --text - "$file" "$b/$name" | head -200 >&2 || true
        else
            cmp "$file" "$b/$name" >&2 || true
            echo "(install diffoscope to see where)" >&2
        fi
    fi
done
echo "check-reproducible: $((SECONDS - start)) s for both releases"
[ $status -eq 0 ] && echo "ok: both releases are byte for byte the same"
exit $status
