#!/usr/bin/env bash
# Builds libsodium for the Windows edition (x86_64, static, mingw-w64) from Debian's own source package, once per
# machine: the result lies in .cache/windows/sodium/ (include/, lib/libsodium.a) with a stamp naming the source
# version and the build files it came from, and a later run with the same stamp does nothing.
#
# The source comes through a private apt configuration in .cache/windows/apt/: one source line made from the
# machine's own Debian archive (the first one that carries the release's "main"), its own lists and cache. Nothing
# of the machine's apt configuration is changed.
#
# Needs mingw-w64, cmake and dpkg-dev (dpkg-source unpacks the package). Prints the install folder's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache/windows"
prefix="$cache/sodium"
apt_dir="$cache/apt"
recipe="$root/cmake/libsodium"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# The machine's Debian archive and release, read from its apt sources (one-line or deb822 form).
debian_archive() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
  ((${#files[@]})) || return 1
  awk -v want="$codename" '
    /^[[:space:]]*#/ { next }
    # one-line form: deb [options] URI suite components…
    $1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) == want && index($0, " main")) { print $i; exit }
      next
    }
    # deb822 form: a stanza of Types, URIs, Suites, Components
    /^URIs:/ { uri = $2 }
    /^Suites:/ { suites = $0 }
    /^Components:/ { comps = $0 }
    /^[[:space:]]*$/ { if (uri != "" && index(suites " ", " " want " ") && index(comps, "main")) { print uri; exit }
                       uri = ""; suites = ""; comps = "" }
    END { if (uri != "" && index(suites " ", " " want " ") && index(comps, "main")) print uri }
  ' "${files[@]}" | head -n 1
  echo "$codename"
}

# apt-get or apt-cache with the private configuration.
apt_private() {
  local tool=$1
  shift
  "$tool" -q \
    -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Dir::Cache::pkgcache="" \
    -o Dir::Cache::srcpkgcache="" -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
if [ ! -s "$apt_dir/sources.list" ]; then
  mapfile -t found < <(debian_archive)
  [ "${#found[@]}" -eq 2 ] && [ -n "${found[0]}" ] || { echo "windows-sodium: no Debian archive in the apt sources" >&2; exit 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${found[0]} ${found[1]} main" \
    >"$apt_dir/sources.list"
fi
[ -n "$(ls -A "$apt_dir/lists" 2>/dev/null | grep -v partial)" ] || apt_private apt-get update >/dev/null

version=$(apt_private apt-cache showsrc libsodium 2>/dev/null | awk '/^Version:/ { print $2; exit }')
[ -n "$version" ] || { echo "windows-sodium: libsodium's source package is not listed" >&2; exit 1; }
stamp="libsodium $version; $(cat "$recipe/CMakeLists.txt" "$toolchain" | sha256sum | cut -c1-16)"
if [ -f "$prefix/lib/libsodium.a" ] && [ "$(cat "$prefix/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt_private apt-get source "libsodium=$version" >/dev/null 2>"$work/source.err") \
  || { cat "$work/source.err" >&2; exit 1; }
src=$(find "$work" -maxdepth 1 -type d -name 'libsodium-*' | head -n 1)
[ -n "$src" ] || { echo "windows-sodium: the source package did not unpack" >&2; exit 1; }

rm -rf "$prefix"
cmake -S "$recipe" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DSODIUM_SOURCE_DIR="$src" -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/build" -j "${VARKOLIN_JOBS:-3}" >/dev/null
cmake --install "$work/build" >/dev/null
echo "$stamp" >"$prefix/stamp"
echo "$prefix"
