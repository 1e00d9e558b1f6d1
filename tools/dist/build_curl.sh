#!/usr/bin/env bash
# Builds the reduced, static libcurl that the shipped file links: HTTP, HTTPS (OpenSSL) and
# FILE, proxies (HTTP, HTTPS and SOCKS, with the proxy's authentication), nothing else. Debian
# ships a libcurl.a, but it pulls in Kerberos, LDAP, SSH, RTMP, IDN and PSL, most of which
# have no static library at all. The source is Debian's own package (its security fixes
# included), fetched with `apt-get source` from the archive the machine already uses.
#
# It is built once and kept in the cache folder outside the checkout, keyed by the source
# version and these options:
#   tools/dist/build_curl.sh            prints the prefix (include/, lib/libcurl.a)
# ZENTRAVO_CACHE chooses the cache folder (default /var/cache/zentravo).
set -euo pipefail
cache=${ZENTRAVO_CACHE:-/var/cache/zentravo}
options=(
  --disable-shared --enable-static --with-pic
  --with-openssl --with-zlib
  --without-ca-bundle --without-ca-path --without-ca-fallback
  --without-libpsl --without-libidn2 --without-nghttp2 --without-nghttp3 --without-ngtcp2
  --without-brotli --without-zstd --without-librtmp --without-libssh2 --without-libssh
  --without-gssapi --without-libgsasl --without-hyper
  --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp
  --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt
  --disable-ftp --disable-manual --disable-docs --disable-ntlm-wb --disable-alt-svc
  --disable-hsts --disable-netrc --disable-dateparse-unused --enable-proxy --enable-cookies
  --enable-symbol-hiding --disable-versioned-symbols
)

say() { echo "build_curl: $*" >&2; }

ensure_source_lists() {
  # apt-get source needs deb-src entries: add them for the archive the machine already uses.
  if apt-get source --print-uris curl >/dev/null 2>&1; then return; fi
  local listed=/etc/apt/sources.list.d/zentravo-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$listed"
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >/etc/apt/sources.list.d/zentravo-src.list
  else
    say "no apt source list to derive source entries from"; exit 1
  fi
  apt-get update -q >/dev/null
}

ensure_source_lists
version=$(apt-get source --print-uris curl 2>/dev/null | awk '/\.dsc/ {print $2; exit}' | sed 's/^curl_//; s/\.dsc$//')
[ -n "$version" ] || { say "cannot tell the curl source version"; exit 1; }
key=$(printf '%s\n' "$version" "${options[@]}" "$(gcc -dumpfullversion)" | sha256sum | cut -c1-16)
prefix="$cache/curl-$key"
if [ -f "$prefix/lib/libcurl.a" ]; then echo "$prefix"; exit 0; fi

say "building libcurl $version (once; kept in $prefix)"
mkdir -p "$cache"
work=$(mktemp -d "$cache/.curl-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -q curl >/dev/null 2>&1)
src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'curl-*' | head -n1)
[ -n "$src" ] || { say "apt-get source curl gave no source folder"; exit 1; }
(cd "$src" && [ -x configure ] || autoreconf -fi >/dev/null)
(cd "$src" && CFLAGS="-O2 -ffunction-sections -fdata-sections" \
   ./configure -q --prefix="$work/install" "${options[@]}" >/dev/null)
make -C "$src/lib" -j"$(nproc)" -s >/dev/null
make -C "$src/lib" install -s >/dev/null
make -C "$src/include" install -s >/dev/null
mkdir -p "$work/result"
cp -a "$work/install/lib" "$work/install/include" "$work/result/"
cp "$src/COPYING" "$work/result/COPYING"
rm -rf "$prefix"
mv "$work/result" "$prefix"
echo "$prefix"
