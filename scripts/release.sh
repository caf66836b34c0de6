#!/bin/bash
# make release: the Debian package, the portable Windows zip, the Windows installer, an SBOM and
# SHA256SUMS over them, in build/release/. Reproducible: the same commit gives the same bytes,
# whatever the folder, the time or the umask (make check-reproducible checks it).
#
#   scripts/release.sh [OUT_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/release}
jobs=${JOBS:-2}

# Reproducible-builds conventions: the time is the last commit's, files are created 644/755,
# sorting and messages do not depend on the locale, times are UTC.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C.UTF-8
umask 022

echo "release: SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target deb_contents
cmake --preset release-windows >/dev/null
cmake --build --preset release-windows -j "$jobs" --target windows_zip windows_msi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-linux/CMakeCache.txt)
rm -rf "$out"
mkdir -p "$out"
staging=build/release-linux/deb
rm -rf "$staging"
cpack -G DEB --config build/release-linux/CPackConfig.cmake -B "$staging" >/dev/null
python3 packaging/release/normalize_deb.py "$staging"/ravavu_"$version"_*.deb "$out"
cp build/release-windows/ravavu-"$version"-windows-x64.zip build/release-windows/ravavu-"$version"-windows-x64.msi "$out"/
python3 packaging/release/make_sbom.py "$out" "$version" "$SOURCE_DATE_EPOCH" \
    build/release-windows/ravavu-"$version"-windows-x64 > "$out"/ravavu-"$version".spdx.json
sums=$(cd "$out" && sha256sum -- *)
printf '%s\n' "$sums" >"$out"/SHA256SUMS
python3 packaging/release/check_release.py "$out"
echo "release: $out"
cat "$out"/SHA256SUMS
