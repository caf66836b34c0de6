#!/bin/bash
# make release: the Debian package, the portable Windows zip, the Windows installer, the page's
# zip, an SBOM, SHA256SUMS over them, the build's provenance, and the winget and Scoop manifests,
# in build/release/. Reproducible: the same commit gives the same bytes, whatever the folder, the
# time or the umask (make check-reproducible checks it).
#
#   scripts/release.sh [OUT_DIR]     (default build/release)
#
# Signing, when given keys (files outside the source tree; without them the release is unsigned):
#   RAVAVU_SIGN_CERT, RAVAVU_SIGN_KEY   Authenticode certificate (chain) and private key, PEM:
#                                       ravavu.exe, ravavu-cli.exe and the .msi are signed
#   RAVAVU_SIGN_PASS_FILE               the private key's password, if it has one
#   RAVAVU_MINISIGN_KEY                 minisign secret key: SHA256SUMS.minisig and the
#                                       provenance's .minisig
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
# The page: its folder made afresh, so that nothing an older build left there ships.
cmake --preset release-web >/dev/null
rm -rf build/release-web/site
cmake --build --preset release-web -j "$jobs" --target web

cache() { sed -n "s/^$1:[A-Z]*=//p" build/release-linux/CMakeCache.txt; }
version=$(cache CMAKE_PROJECT_VERSION)
download=$(cache RAVAVU_DOWNLOAD_URL)
homepage=$(cache RAVAVU_HOMEPAGE)
windows=build/release-windows/ravavu-"$version"-windows-x64
rm -rf "$out"
mkdir -p "$out"
staging=build/release-linux/deb
rm -rf "$staging"
cpack -G DEB --config build/release-linux/CPackConfig.cmake -B "$staging" >/dev/null
python3 packaging/release/normalize_deb.py "$staging"/ravavu_"$version"_*.deb "$out"

# The Windows programs and the installer, signed when there is a certificate: the signed programs
# go into a zip and an installer of their own; the unsigned ones stay as CMake built them.
if [ -n "${RAVAVU_SIGN_CERT:-}${RAVAVU_SIGN_KEY:-}" ]; then
    python3 packaging/release/sign_release.py windows "$out" "$windows" "$version" "$SOURCE_DATE_EPOCH" \
        packaging/windows/ravavu.ico Ravko
else
    echo "release: no Authenticode certificate (RAVAVU_SIGN_CERT, RAVAVU_SIGN_KEY): the Windows programs and installer are unsigned"
    cp "$windows".zip "$windows".msi "$out"/
fi

web=build/release-web/ravavu-"$version"-web
rm -rf "$web"
cp -r build/release-web/site "$web"
python3 packaging/release/pack_zip.py "$out"/ravavu-"$version"-web.zip "$web" "$SOURCE_DATE_EPOCH"
# What Emscripten's libraries put into the page's module, for the SBOM: the module's link run again
# elsewhere with the linker's trace (the module it makes is the same).
link=$(ninja -C build/release-web -t commands ui/ravavu.js | tail -1)
trace=build/release-web/link-trace
rm -rf "$trace" && mkdir -p "$trace"
(cd build/release-web && NODE_PATH=/usr/share/nodejs eval "${link/ -o ui\/ravavu.js / -o link-trace/ravavu.js -Wl,--trace }") \
    >"$trace"/trace.txt
# The page keeps its module in the folder of its release (release-HASH/).
mapfile -t modules < <(find "$web" -name ravavu.wasm)
[ "${#modules[@]}" -eq 1 ] || { echo "release: the page has ${#modules[@]} modules, not one" >&2; exit 1; }
cmp -s "$trace"/ravavu.wasm "${modules[0]}" || { echo "release: the traced link made another module" >&2; exit 1; }

python3 packaging/release/make_sbom.py "$out" "$version" "$SOURCE_DATE_EPOCH" "$windows" \
    --web-trace "$trace"/trace.txt > "$out"/ravavu-"$version".spdx.json
sums=$(cd "$out" && sha256sum -- *)
printf '%s\n' "$sums" >"$out"/SHA256SUMS
python3 packaging/release/make_provenance.py "$out" "$(git rev-parse HEAD)" release "$SOURCE_DATE_EPOCH" \
    "$homepage" build/release-linux build/release-windows build/release-web >"$out"/ravavu-"$version".intoto.jsonl
python3 packaging/release/make_manifests.py "$out" "$version" "$download" "$homepage"
if [ -n "${RAVAVU_MINISIGN_KEY:-}" ]; then
    python3 packaging/release/sign_release.py checksums "$out"
else
    echo "release: no minisign key (RAVAVU_MINISIGN_KEY): SHA256SUMS is unsigned"
fi
python3 packaging/release/check_release.py "$out"
echo "release: $out"
cat "$out"/SHA256SUMS
