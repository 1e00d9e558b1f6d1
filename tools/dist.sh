#!/usr/bin/env bash
# Makes the file that users download, dist/zentravo-setup: a small static launcher with the
# installer behind it, compressed. The installer is linked statically against everything but
# glibc and the desktop's GTK 3 stack; the launcher unpacks it once per user into the cache
# folder and runs it (README, "Shipping the installer").
#   bash tools/dist.sh            installs what it needs, builds in build-dist/, writes dist/
# ZENTRAVO_CACHE chooses where the reduced libcurl is kept between builds (default
# /var/cache/zentravo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
curl_prefix=$(bash "$root/tools/dist/build_curl.sh")
build="$root/build-dist"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DBUILD_TESTING=OFF -DZENTRAVO_DIST=ON \
  -DZENTRAVO_CURL_PREFIX="$curl_prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" --target zentravo-setup zentravo-launcher -j "$(nproc)"

stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage" "$root/dist"
strip -o "$stage/zentravo-setup" "$build/zentravo-setup"
strip -o "$stage/launcher" "$build/zentravo-launcher"

# The licences of everything the file carries, in the order a reader meets them.
{
  echo "zentravo-setup carries the following software, each under its own licence."
  notice() {
    printf '\n==== %s ====\n\n' "$1"
    cat "$2"
  }
  notice "libcurl" "$curl_prefix/COPYING"
  notice "OpenSSL" /usr/share/doc/libssl3/copyright
  notice "zlib" /usr/share/doc/zlib1g/copyright
  notice "libarchive" /usr/share/doc/libarchive-dev/copyright
  notice "XZ Utils (liblzma)" /usr/share/doc/liblzma-dev/copyright
  notice "bzip2" /usr/share/doc/libbz2-dev/copyright
  notice "pugixml" /usr/share/doc/libpugixml-dev/copyright
  notice "GCC runtime libraries (libstdc++, libgcc)" /usr/share/doc/libstdc++6/copyright
  notice "GNU C Library (in the launcher)" /usr/share/doc/libc6/copyright
  notice "WenQuanYi Micro Hei (the carried subset; see notices/README.md)" "$root/notices/wqy-microhei/copyright"
  notice "Apache License 2.0, under which the carried font is taken" "$root/notices/wqy-microhei/Apache-2.0"
} >"$stage/NOTICES"

python3 "$root/tools/dist/pack.py" "$stage/launcher" "$stage/zentravo-setup" "$stage/NOTICES" \
  "$root/dist/zentravo-setup"
size=$(stat -c %s "$root/dist/zentravo-setup")
limit=$((5 * 1024 * 1024))
if [ "$size" -gt "$limit" ]; then
  echo "dist/zentravo-setup is $size bytes, over the limit of $limit" >&2
  exit 1
fi
