#!/usr/bin/env bash
# Builds the .deb from the release preset and checks it as a user meets it: unpacked into a
# temporary root with dpkg -x (so this machine is left as it was), its program run on a copy of
# its maps in a temporary folder writes the same files and log lines as the build tree's program
# on the repository's maps; lintian finds no error; the manual page renders without warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
scripts/install-deps.sh dpkg-dev file lintian man-db

fail() {
  echo "package test: $*" >&2
  exit 1
}

cmake --preset release >/dev/null
cmake --build --preset release
rm -rf build/package
cpack --preset deb >/dev/null
debs=(build/package/*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "expected one package in build/package, found: ${debs[*]}"
deb=${debs[0]}
echo "== $deb =="
dpkg-deb --info "$deb" control

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share/terrain-gen
manpage=$root/usr/share/man/man1/terrain-gen.1.gz

echo "== contents =="
version=$(dpkg-deb --field "$deb" Version)
[[ $(basename "$deb") == "terrain-gen_${version}_amd64.deb" ]] || fail "$deb is not named for version $version"
zgrep -q -F "\"terrain\\-gen $version\"" "$manpage" || fail "the manual page does not show version $version"
diff -r -x terrain_core.js viewer "$share/viewer" || fail "the viewer is not installed whole"
# The core built for the browser goes with it once scripts/build-viewer.sh has built it.
if [[ -f build/wasm/viewer/js/terrain_core.js ]]; then
  cmp build/wasm/viewer/js/terrain_core.js "$share/viewer/js/terrain_core.js" || fail "the viewer's core is not installed"
fi
for file in README.md copyright changelog.gz; do
  [[ -f $root/usr/share/doc/terrain-gen/$file ]] || fail "share/doc/terrain-gen/$file is missing"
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
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "== manual page =="
# As lintian checks manual pages: any message of groff or man on standard error is a fault.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
echo "renders without warnings"
