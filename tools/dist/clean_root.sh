#!/usr/bin/env bash
# Makes a clean Debian desktop root to try the shipped installer in, and prints its path:
# debootstrap's minbase plus the GTK 3 runtime and the CA certificates, nothing recommended,
# no CJK font, and an ordinary user (uid 1000). That is the least a desktop the installer
# promises to run on has: glibc and the GTK 3 stack.
#
#   tools/dist/clean_root.sh        prints the root's folder, making it first when missing
#
# It is made once and kept outside the checkout, in the cache folder ZENTRAVO_CACHE (default
# /var/cache/zentravo), named by a hash of what goes into it (suite, variant, packages, user,
# the recipe's version), so that another list makes another root. It is made under a
# temporary name and renamed into place when complete: a root in its place is whole.
#
# Users of the root never change it: they mount an overlay over it in a private mount
# namespace (tests/dist does). The .deb files fetched are kept in <cache>/debs for the next
# making; the machine's own apt cache seeds them, so only what the machine lacks is fetched.
#
# ZENTRAVO_DEBIAN_MIRROR overrides the mirror (by default the one apt here uses).
set -euo pipefail

suite=bookworm
variant=minbase
packages=(libgtk-3-0 ca-certificates)
user=desktop
uid=1000
# Raise when the steps below change what the root holds without changing the values above.
recipe=1

cache=${ZENTRAVO_CACHE:-/var/cache/zentravo}
key=$(printf '%s\n' "$recipe" "$suite" "$variant" "$user:$uid" "${packages[@]}" | sha256sum | cut -c1-16)
root="$cache/clean-root-$key"

say() { echo "clean_root: $*" >&2; }

if [ -d "$root" ]; then echo "$root"; exit 0; fi
if [ "$(id -u)" -ne 0 ]; then say "making the root needs root (debootstrap, chroot)"; exit 1; fi

mkdir -p "$cache/debs"
exec 9>"$cache/.clean-root.lock"
flock 9
# Another run may have made it while this one waited.
if [ -d "$root" ]; then echo "$root"; exit 0; fi
# Whatever a killed run left half made. Every maker holds the lock, so none is being made now;
# its mounts were in a mount namespace that died with it.
rm -rf "$cache"/.clean-root-*.tmp "$cache"/.clean-root-*.tmp.log

mirror_of_apt() {
  # The first URI of a deb822 stanza of type deb that carries the suite; else a one-line entry.
  local sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ]; then
    awk -v suite="$suite" '
      function flush() { if (deb && has && uri != "" && !done) { print uri; done = 1 } deb = has = 0; uri = "" }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) has = 1 }
      END { flush() }' "$sources"
  fi
  if [ -f /etc/apt/sources.list ]; then
    awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }' /etc/apt/sources.list
  fi
}
mirror=${ZENTRAVO_DEBIAN_MIRROR:-$(mirror_of_apt | head -n1)}
mirror=${mirror:-http://deb.debian.org/debian}

if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null
fi

# Seed the .deb cache with what apt here already fetched (hard links where the file system
# allows). A file that does not match the archive's checksum is dropped and fetched again by
# debootstrap (it unlinks it first, so the machine's copy is never written).
shopt -s nullglob
seed=(/var/cache/apt/archives/*.deb)
shopt -u nullglob
if [ ${#seed[@]} -gt 0 ]; then
  cp --link --no-clobber "${seed[@]}" "$cache/debs/" 2>/dev/null || cp --no-clobber "${seed[@]}" "$cache/debs/"
fi

tmp="$cache/.clean-root-$key.$$.tmp"
mkdir "$tmp"
trap 'rm -rf "$tmp" "$tmp.log"' EXIT
started=$(date +%s)
say "making $root: debootstrap --variant=$variant $suite from $mirror, then ${packages[*]}"
# The first stage fetches and unpacks; the second configures in the root, where dpkg is told
# not to sync every file (the root is thrown away if this is interrupted, so nothing is lost;
# it saves a good part of the time).
if ! debootstrap --foreign --variant="$variant" --cache-dir="$cache/debs" "$suite" "$tmp" "$mirror" >"$tmp.log" 2>&1; then
  tail -n 30 "$tmp.log" >&2
  say "debootstrap failed"
  exit 1
fi
echo force-unsafe-io >"$tmp/etc/dpkg/dpkg.cfg.d/zentravo-unsafe-io"
if ! chroot "$tmp" /debootstrap/debootstrap --second-stage >"$tmp.log" 2>&1; then
  tail -n 30 "$tmp.log" >&2
  [ -f "$tmp/debootstrap/debootstrap.log" ] && tail -n 30 "$tmp/debootstrap/debootstrap.log" >&2
  say "debootstrap's second stage failed"
  exit 1
fi
say "debootstrap took $(($(date +%s) - started))s"

# The packages, in a private mount namespace: /proc for the maintainer scripts, the .deb cache
# where apt keeps its archives (so they are kept for the next making too). The package lists
# are the ones debootstrap fetched a moment ago.
if ! unshare --mount --propagation private bash -euo pipefail -c '
  tmp=$1 debs=$2; shift 2
  mount -t proc proc "$tmp/proc"
  mount --bind "$debs" "$tmp/var/cache/apt/archives"
  export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
  chroot "$tmp" apt-get install -y -q --no-install-recommends "$@"
' _ "$tmp" "$cache/debs" "${packages[@]}" >"$tmp.log" 2>&1; then
  tail -n 30 "$tmp.log" >&2
  say "installing ${packages[*]} failed"
  exit 1
fi
chroot "$tmp" /usr/sbin/useradd --create-home --uid "$uid" --user-group --shell /bin/bash "$user"
rm "$tmp/etc/dpkg/dpkg.cfg.d/zentravo-unsafe-io"
# No package lists: nothing in the root fetches, and they are most of its size past the files.
rm -rf "$tmp"/var/lib/apt/lists/* "$tmp"/var/cache/apt/*.bin "$tmp.log"
mv "$tmp" "$root"
trap - EXIT
say "made in $(($(date +%s) - started))s"
echo "$root"
