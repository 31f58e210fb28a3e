#!/usr/bin/env bash
# Builds the libraries the browser core links, libwebp and zlib (its CRC), from Debian's own source
# packages of the versions the native build links (libwebp-dev's, zlib1g-dev's), with emscripten,
# into <prefix>/<library> (default build/wasm-deps): the headers, the static library and a stamp
# naming the version. A library whose stamp matches is not fetched or built again.
# The sources come through apt itself, in a private configuration whose deb-src entries are made
# from the machine's own apt sources, so this machine's apt state is left as it was.
# Usage: scripts/build-wasm-deps.sh [prefix]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build/wasm-deps}")
scripts/install-deps.sh emscripten dpkg-dev

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
updated=false

# apt-get with the private configuration; its index of sources is fetched on first use.
private_apt() {
  local apt_options=(-o "Dir::Etc::sourcelist=$work/etc/sources.list"
    -o "Dir::Etc::sourceparts=$work/etc/sources.list.d"
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
  if [[ $updated == false ]]; then
    mkdir -p "$work/etc/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial"
    # The machine's sources, one-line and deb822 alike, their binary entries made source entries;
    # their signing keys stay as they are.
    touch "$work/etc/sources.list"
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -f $list ]] || continue
      sed -n -E 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >>"$work/etc/sources.list"
    done
    for list in /etc/apt/sources.list.d/*.sources; do
      [[ -f $list ]] || continue
      sed -E 's/^Types:.*/Types: deb-src/' "$list" >"$work/etc/sources.list.d/$(basename "$list")"
    done
    apt-get "${apt_options[@]}" -qq update
    updated=true
  fi
  apt-get "${apt_options[@]}" "$@"
}

# fetch <source package> <version>: unpacks it (patches applied) and prints its folder.
fetch() {
  mkdir -p "$work/src/$1"
  echo "fetching the source of $1 $2" >&2
  (cd "$work/src/$1" && private_apt -qq source "$1=$2" >/dev/null)
  find "$work/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# current <library> <version>: whether <prefix>/<library> holds that version already.
current() {
  [[ -f $prefix/$1/debian-version && $(cat "$prefix/$1/debian-version") == "$2" ]]
}

version=$(dpkg-query -W -f='${Version}' libwebp-dev)
if ! current libwebp "$version"; then
  source_dir=$(fetch libwebp "$version")
  echo "building libwebp $version with emscripten" >&2
  # The encoder alone, as the native build uses it; no tools and no threads (the page has none).
  emcmake cmake -S "$source_dir" -B "$work/build/libwebp" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DWEBP_USE_THREAD=OFF \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
    -DWEBP_BUILD_WEBP_JS=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF >/dev/null
  cmake --build "$work/build/libwebp" -j "${TERRAIN_JOBS:-6}" --target webp >/dev/null
  rm -rf "$prefix/libwebp"
  mkdir -p "$prefix/libwebp/lib" "$prefix/libwebp/include/webp"
  cp "$work/build/libwebp/libwebp.a" "$prefix/libwebp/lib/"
  cp "$source_dir"/src/webp/{encode,types}.h "$prefix/libwebp/include/webp/"
  echo "$version" >"$prefix/libwebp/debian-version"
fi

version=$(dpkg-query -W -f='${Version}' zlib1g-dev)
if ! current zlib "$version"; then
  source_dir=$(fetch zlib "$version")
  echo "building zlib $version with emscripten" >&2
  # Its own configure script, as Debian's build uses it, for the static library alone.
  (cd "$source_dir" && emconfigure ./configure --static >/dev/null &&
    emmake make -j "${TERRAIN_JOBS:-6}" libz.a >/dev/null)
  rm -rf "$prefix/zlib"
  mkdir -p "$prefix/zlib/lib" "$prefix/zlib/include"
  cp "$source_dir/libz.a" "$prefix/zlib/lib/"
  cp "$source_dir/zlib.h" "$source_dir/zconf.h" "$prefix/zlib/include/"
  echo "$version" >"$prefix/zlib/debian-version"
fi
