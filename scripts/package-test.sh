#!/usr/bin/env bash
# Builds the two .debs from the release preset, terrain-gen (the program, amd64) and
# terrain-gen-data (the maps and the viewer, Architecture: all, on which the program depends at
# its own version), and checks them as a user meets them: apt installs the two together; each
# holds its own files and no other's, and together what `cmake --install` installs;
# unpacked together into a temporary root with dpkg -x (so this machine is left as it was), the
# program run on a copy of the maps in a temporary folder writes the same files and log lines as
# the build tree's program on the repository's maps; --help, --version and a stray argument
# change no file; the licence is stated in both; the program is hardened; lintian finds only the
# tags explained below; the manual page renders without warnings; and a second build of the same
# sources, in another folder, later and under another umask, gives the same two .debs byte for
# byte.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
scripts/install-deps.sh dpkg-dev file lintian man-db devscripts diffoscope-minimal

# Every time in the package is the last commit's, whichever build packs it.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

fail() {
  echo "package test: $*" >&2
  exit 1
}

cmake --preset release >/dev/null
cmake --build --preset release
rm -rf build/package
(umask 022 && cpack --preset deb >/dev/null)
debs=(build/package/*.deb)
[[ ${#debs[@]} -eq 2 ]] || fail "expected two packages in build/package, found: ${debs[*]}"
version=$(sed -n 's/^project(terrain-gen VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version in CMakeLists.txt's project()"
deb=build/package/terrain-gen_${version}_amd64.deb
data_deb=build/package/terrain-gen-data_${version}_all.deb
[[ -f $deb && -f $data_deb ]] || fail "expected $deb and $data_deb, found: ${debs[*]}"
for package in "$deb" "$data_deb"; do
  echo "== $package =="
  dpkg-deb --info "$package" control
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== control fields =="
field() { dpkg-deb --field "$1" "$2"; }
[[ $(field "$deb" Package) == terrain-gen && $(field "$data_deb" Package) == terrain-gen-data ]] ||
  fail "the packages are named $(field "$deb" Package) and $(field "$data_deb" Package)"
[[ $(field "$deb" Version) == "$version" && $(field "$data_deb" Version) == "$version" ]] ||
  fail "the packages' versions are $(field "$deb" Version) and $(field "$data_deb" Version), not $version"
[[ $(field "$deb" Architecture) == amd64 && $(field "$data_deb" Architecture) == all ]] ||
  fail "the packages' architectures are $(field "$deb" Architecture) and $(field "$data_deb" Architecture)"
# Both come from the one source, terrain-gen, as Debian's tools read it: the Source field or,
# without one, the package's name.
source_of() { local source; source=$(field "$1" Source); echo "${source:-$(field "$1" Package)}"; }
[[ $(source_of "$deb") == terrain-gen && $(source_of "$data_deb") == terrain-gen ]] ||
  fail "the packages' sources are $(source_of "$deb") and $(source_of "$data_deb"), not terrain-gen"
# The program's package needs the data at exactly its own version (an older viewer or other maps
# would not match the program), and the libraries dpkg-shlibdeps found; the data needs nothing.
depends=$(field "$deb" Depends)
grep -q -E "(^|, )terrain-gen-data \(= ${version//./\\.}\)(,|$)" <<<"$depends" ||
  fail "terrain-gen does not depend on terrain-gen-data (= $version): $depends"
grep -q -E "(^|, )libc6 " <<<"$depends" || fail "terrain-gen depends on no library: $depends"
[[ -z $(field "$data_deb" Depends) ]] || fail "terrain-gen-data has dependencies: $(field "$data_deb" Depends)"
# As apt would install them (simulated: apt changes nothing and takes no lock): the two together,
# and not the program alone.
apt-get install --simulate "./$deb" "./$data_deb" >"$work/apt.out" 2>&1 ||
  fail "apt cannot install the two packages: $(tail -n 3 "$work/apt.out")"
grep -q "^Inst terrain-gen-data ($version " "$work/apt.out" && grep -q "^Inst terrain-gen ($version " "$work/apt.out" ||
  fail "apt would not install both packages: $(cat "$work/apt.out")"
if apt-get install --simulate "./$deb" >"$work/apt-alone.out" 2>&1; then
  fail "apt would install terrain-gen without terrain-gen-data"
fi
echo "terrain-gen $version (amd64) depends on terrain-gen-data (= $version) (all); apt installs the two"

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$data_deb" "$root"
share=$root/usr/share/terrain-gen
manpage=$root/usr/share/man/man1/terrain-gen.1.gz

echo "== contents =="
# Each package holds its own files (a file in both would stop dpkg installing the second), and
# the data package, the same on every architecture, nothing but /usr/share.
files() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sort; }
files "$deb" >"$work/program.files"
files "$data_deb" >"$work/data.files"
both=$(comm -12 "$work/program.files" "$work/data.files")
[[ -z $both ]] || fail "files in both packages: $both"
outside=$(grep -v -E '^\./usr/(bin/terrain-gen|share/man/man1/terrain-gen\.1\.gz|share/doc/terrain-gen/.*)$' "$work/program.files" || true)
[[ -z $outside ]] || fail "terrain-gen holds files that are not the program's: $outside"
outside=$(grep -v -E '^\./usr/share/(terrain-gen|doc/terrain-gen-data)/' "$work/data.files" || true)
[[ -z $outside ]] || fail "terrain-gen-data holds files outside its folders: $outside"
# Together they are the tree `cmake --install` installs, with the data package's own copyright
# and changelog besides: an install rule left out of both packages shows here.
cmake --install build/release --prefix "$work/tree/usr" >/dev/null
(cd "$work/tree" && find . ! -type d | sort) >"$work/tree.files"
diff "$work/tree.files" <(sort "$work/program.files" "$work/data.files" | grep -v '^\./usr/share/doc/terrain-gen-data/') ||
  fail "the two packages do not hold what cmake --install installs"
echo "$(wc -l <"$work/program.files") files in terrain-gen, $(wc -l <"$work/data.files") in terrain-gen-data, none in both"
zgrep -q -F "\"terrain\\-gen $version\"" "$manpage" || fail "the manual page does not show version $version"
diff -r -x terrain_core.js viewer "$share/viewer" || fail "the viewer is not installed whole"
# The core built for the browser goes with it once scripts/build-viewer.sh has built it.
if [[ -f build/wasm/viewer/js/terrain_core.js ]]; then
  cmp build/wasm/viewer/js/terrain_core.js "$share/viewer/js/terrain_core.js" || fail "the viewer's core is not installed"
fi
for file in README.md copyright changelog.gz; do
  [[ -f $root/usr/share/doc/terrain-gen/$file ]] || fail "share/doc/terrain-gen/$file is missing"
done
# The data package's copyright and changelog are the program's (checked below).
for file in copyright changelog.gz; do
  cmp "$root/usr/share/doc/terrain-gen/$file" "$root/usr/share/doc/terrain-gen-data/$file" ||
    fail "share/doc/terrain-gen-data/$file is missing or not terrain-gen's"
done

echo "== installed program against the build tree's =="
mkdir -p "$work/built/resources/maps" "$work/installed/resources/maps"
cp resources/maps/*.png "$work/built/resources/maps/"
cp "$share"/maps/* "$work/installed/resources/maps/"
(cd "$work/built" && "$repo/build/release/src/terrain-gen" >"$work/built.out" 2>"$work/built.err") ||
  fail "the build tree's terrain-gen exited with status $?"
(cd "$work/installed" && "$root/usr/bin/terrain-gen" >"$work/installed.out" 2>"$work/installed.err") ||
  fail "the installed terrain-gen exited with status $?: $(tail -n 1 "$work/installed.err")"
# The inputs too: the packaged maps are the repository's.
diff -r "$work/built" "$work/installed" || fail "the installed program's folder differs"
outputs=$(find "$work/installed/resources/maps" -type f ! -name '*.png' | wc -l)
[[ $outputs -eq 75 ]] || fail "expected 75 outputs, found $outputs"
diff "$work/built.out" "$work/installed.out" || fail "standard output differs"
# Log lines interleave between the map threads: compare them without time stamps, sorted, and the
# summary lines without each map's time.
log_lines() { cut -d' ' -f3- "$1" | sed -E 's/^(Summary: .* lakes filled) +[0-9.]+ s  /\1 _ s  /' | sort; }
diff <(log_lines "$work/built.err") <(log_lines "$work/installed.err") || fail "the log differs"
echo "75 outputs and $(wc -l <"$work/installed.err") log lines alike"

echo "== the command line =="
# In the folder of the run above, with its maps and outputs: nothing may change in it.
state() { (cd "$work/installed" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }
state >"$work/state.before"
program=$root/usr/bin/terrain-gen
(cd "$work/installed" && "$program" --help >"$work/help.out" 2>"$work/help.err") || fail "--help exited with status $?"
[[ $(head -n 1 "$work/help.out") == "Usage: terrain-gen [--help | --version]" && ! -s $work/help.err ]] ||
  fail "--help printed: $(cat "$work/help.out" "$work/help.err")"
grep -q -F "man terrain-gen" "$work/help.out" && grep -q -F /usr/share/terrain-gen/viewer/index.html "$work/help.out" ||
  fail "--help does not say where the manual and the viewer are"
[[ $(cd "$work/installed" && "$program" --version) == "terrain-gen $version" ]] || fail "--version does not print $version"
status=0
(cd "$work/installed" && "$program" my-map.png >"$work/stray.out" 2>"$work/stray.err") || status=$?
[[ $status -eq 2 && ! -s $work/stray.out ]] || fail "a stray argument exited with status $status"
grep -q '^terrain-gen takes no arguments; it was given "my-map.png"' "$work/stray.err" &&
  grep -q -x -F "Usage: terrain-gen [--help | --version]" "$work/stray.err" ||
  fail "a stray argument printed: $(cat "$work/stray.err")"
diff "$work/state.before" <(state) || fail "--help, --version or a stray argument changed the folder"
echo "--help, --version and a stray argument answered, the folder untouched"

echo "== licence =="
doc=$root/usr/share/doc/terrain-gen
sed -n 1p "$doc/copyright" | grep -q -x -F "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in Debian's machine-readable format"
# The program's stanza names the MIT (Expat) licence, the maps' GSHHG's LGPL-3+; the licence text
# in it is LICENSE's, word for word.
grep -A 2 -x -F "Files: *" "$doc/copyright" | grep -q -x -F "License: Expat" || fail "copyright: the program is not under Expat"
grep -A 2 -x -F "Files: resources/maps/*.png" "$doc/copyright" | grep -q -x -F "License: LGPL-3+" ||
  fail "copyright: the maps are not under LGPL-3+"
grep -q "^Copyright (c) 2026-2027 The terrain-gen developers$" LICENSE || fail "LICENSE names no copyright holder"
licence_text() { sed -n '/^ *Permission is hereby granted/,/^ *SOFTWARE\.$/p' | sed -E 's/^ //; s/^\.$//'; }
diff <(licence_text <LICENSE) <(licence_text <"$doc/copyright") ||
  fail "the Expat text in copyright is not LICENSE's"
[[ -n $(licence_text <LICENSE) ]] || fail "LICENSE holds no MIT licence text"
grep -q -F "[\`LICENSE\`](LICENSE)" README.md || fail "the README does not name the licence"
echo "MIT for the program, LGPL-3+ for the maps"

echo "== hardening =="
# Stack protector, PIE, relro and immediate binding, as hardening-check sees them (it reports
# stack-clash protection as unknown without failing; control-flow protection is not among Debian
# 12's hardening flags). Fortify is checked apart:
# hardening-check (and lintian) count only __*_chk calls, and ours have no buffer whose size
# the compiler knows; libc's checked open (__open_2) shows _FORTIFY_SOURCE in effect.
hardening-check --nocfprotection --nofortify "$program" || fail "the program is not hardened"
readelf --dyn-syms -W "$program" | grep -E ' __[a-z0-9_]+_(chk|2)@' >/dev/null || fail "no fortified libc call in the program"

echo "== the manual page's map names against the program's =="
# In a folder without images every map fails by name, and the run exits 1 with nothing on
# standard output, as the manual page says.
mkdir "$work/empty"
status=0
(cd "$work/empty" && "$root/usr/bin/terrain-gen" >"$work/empty.out" 2>"$work/empty.err") || status=$?
[[ $status -eq 1 && ! -s $work/empty.out ]] || fail "a run without images exited with status $status"
grep -o 'Failed Map: [A-Za-z]*' "$work/empty.err" | cut -d' ' -f3 | sort >"$work/program.names"
zcat "$manpage" | sed -n '/^\.SS Maps$/,/^\.PP$/p' | grep -E '^[A-Za-z]+[,.]$' | tr -d ',.' | sort >"$work/page.names"
[[ $(wc -l <"$work/program.names") -eq 25 ]] || fail "expected 25 failed maps, got: $(cat "$work/program.names")"
diff "$work/program.names" "$work/page.names" || fail "the manual page does not list the program's 25 maps"
echo "25 names alike"

echo "== lintian =="
lintian --fail-on error "$deb" "$data_deb" || fail "lintian reports errors"
# At every level, only the tags that no change of ours can take away, each on its package:
# - terrain-gen: hardening-no-fortify-functions: no call of ours writes into a buffer whose size
#   the compiler knows, so none becomes a __*_chk call (fortification is checked above).
# - terrain-gen-data: package-contains-documentation-outside-usr-share-doc: the viewer's
#   index.html is the viewer, a program for the browser, not documentation.
# (The maps and the viewer are in terrain-gen-data so that the program's package, built for one
# architecture, carries no large /usr/share: arch-dep-package-has-big-usr-share.)
expected_tags='terrain-gen: hardening-no-fortify-functions|terrain-gen-data: package-contains-documentation-outside-usr-share-doc'
lintian -I --pedantic --tag-display-limit 0 "$deb" "$data_deb" | tee "$work/lintian.txt"
unexplained=$(grep -E '^[EWIPX]: ' "$work/lintian.txt" | cut -d' ' -f2-3 | grep -v -x -E "$expected_tags" || true)
[[ -z $unexplained ]] || fail "lintian -I --pedantic reports tags that a change could remove: $unexplained"

echo "== manual page =="
# As lintian checks manual pages: any message of groff or man on standard error is a fault.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
echo "renders without warnings"

echo "== reproducible =="
# The same sources in another folder (a longer path), a second later, under another umask,
# configured and built from nothing by cpack itself: the same bytes.
sleep 1
again=$work/another/folder/for/the/second/build
mkdir -p "$again"
git ls-files -c -o --exclude-standard -z | tar --null -T - -cf - | tar -xf - -C "$again"
# The browser core, where built, is an input of the package as the sources are.
if [[ -f build/wasm/viewer/js/terrain_core.js ]]; then
  mkdir -p "$again/build/wasm/viewer/js"
  cp build/wasm/viewer/js/terrain_core.js "$again/build/wasm/viewer/js/"
fi
(cd "$again" && umask 077 && cpack --preset deb >"$work/again.log" 2>&1) ||
  fail "the second build failed: $(tail -n 5 "$work/again.log")"
second=("$again"/build/package/*.deb)
[[ ${#second[@]} -eq 2 ]] || fail "the second build gave: ${second[*]}"
for package in "$deb" "$data_deb"; do
  if ! cmp "$package" "$again/$package"; then
    diffoscope "$package" "$again/$package" | head -n 100 >&2 || true
    fail "two builds of the same sources give different packages: $(basename "$package")"
  fi
  echo "$(basename "$package"): the same bytes from $repo and $again"
done
