#!/usr/bin/env bash
# The Debian package, made from this build tree and unpacked into a scratch root with
# dpkg -x: the name, the declared dependencies and description, the files in place and
# each only once, nothing naming the build folder, the manual pages, the AppStream file,
# lintian, and the programs running from there with the libraries and the instrument
# of the package.
# Usage: PackageTest.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "PackageTest: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/out/quorvel_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libjack-jackd2-0 libqt6widgets6 libsndfile1 libsoxr0 libfftw3-single3 libplist3; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

summary=$(dpkg-deb -f "$deb" Description)
for part in "JACK instrument" "LV2 plug-in" "offline renderer"; do
  grep -qi "$part" <<<"$summary" || fail "the description does not name the $part: $summary"
done

dpkg -x "$deb" "$work/root"
for file in \
    usr/bin/quorvel usr/bin/quorvel-render \
    usr/lib/quorvel/libplatform_cf.so usr/lib/quorvel/libplatform_au.so \
    usr/lib/audio-components/Quorvel.component/Contents/Info.plist \
    usr/lib/audio-components/Quorvel.component/Contents/Quorvel.so \
    usr/lib/audio-components/Quorvel.component/Contents/Resources/Quorvel_ViewFactory.bundle/Contents/Info.plist \
    usr/lib/lv2/Quorvel.lv2/manifest.ttl usr/lib/lv2/Quorvel.lv2/quorvel_lv2.so \
    usr/lib/lv2/Quorvel.lv2/lib/audio-components/Quorvel.component/Contents/Quorvel.so \
    usr/share/applications/quorvel.desktop \
    usr/share/icons/hicolor/256x256/apps/quorvel.png \
    usr/share/icons/hicolor/scalable/apps/quorvel.svg \
    usr/share/man/man1/quorvel.1.gz usr/share/man/man1/quorvel-render.1.gz \
    usr/share/metainfo/org.quorvel.Quorvel.metainfo.xml \
    usr/share/doc/quorvel/copyright; do
  [ -e "$work/root/$file" ] || fail "the package lacks /$file"
done
grep -qx 'Exec=quorvel' "$work/root/usr/share/applications/quorvel.desktop" || fail "the desktop entry does not start quorvel"

# Nothing twice: the LV2 bundle reaches the libraries and the instrument through
# relative links, and no private library sits straight in /usr/lib.
[ "$(readlink "$work/root/usr/lib/lv2/Quorvel.lv2/lib")" = "../../quorvel" ] || fail "Quorvel.lv2/lib is not a link to ../../quorvel"
for name in Quorvel.so Quorvel_ViewFactory.so libplatform_cf.so libplatform_au.so; do
  copies=$(find "$work/root" -name "$name" -type f | wc -l)
  [ "$copies" -eq 1 ] || fail "the package holds $copies copies of $name: $(find "$work/root" -name "$name" -type f)"
done
stray=$(find "$work/root/usr/lib" -maxdepth 1 -type f)
[ -z "$stray" ] || fail "files straight in /usr/lib: $stray"
# Installed, the plug-in's modules find their libraries through the links.
for object in usr/lib/lv2/Quorvel.lv2/quorvel_lv2.so \
    usr/lib/lv2/Quorvel.lv2/lib/audio-components/Quorvel.component/Contents/Quorvel.so; do
  libraries=$(ldd "$work/root/$object")
  unresolved=$(grep 'not found' <<<"$libraries" || true)
  [ -z "$unresolved" ] || fail "/$object: $unresolved"
  grep -q "libplatform_au.so => $work/root/usr/lib/" <<<"$libraries" ||
    fail "/$object does not load the package's libplatform_au.so: $libraries"
done

# No installed file names the folder the package was built in: an installed program
# never looks there for code.
build_folder=$(cd "$build" && pwd -P)
named=$(grep -rlF "$build_folder" "$work/root" || true)
[ -z "$named" ] || fail "installed files name the build folder $build_folder: $named"

# (Read whole before grep looks: grep -q stops early, and under pipefail the writer's
# broken pipe would fail the line.)
page=$(zcat "$work/root/usr/share/man/man1/quorvel.1.gz")
grep -q '^\.TH QUORVEL' <<<"$page" || fail "quorvel.1 is not a manual page"
page=$(zcat "$work/root/usr/share/man/man1/quorvel-render.1.gz")
grep -qF '\-\-state' <<<"$page" || fail "quorvel-render.1 lacks its options"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.quorvel.Quorvel.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate refused the metainfo file"; }

# Debian's own checks: no error and no warning (overrides name their reasons).
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }

# Run from the scratch root, with a home of its own, the programs load the package's
# platform libraries and instrument (LD_DEBUG names every object whose initialisers run).
export HOME="$work/home" QUORVEL_COMPONENT_PATH=""
mkdir -p "$HOME"
"$work/root/usr/bin/quorvel" --version | grep -qx "quorvel $version" || fail "quorvel --version"
LD_DEBUG=libs "$work/root/usr/bin/quorvel-render" --demo --quiet --out "$work/demo.wav" 2>"$work/loader.log" \
  >/dev/null || { tail -5 "$work/loader.log"; fail "the unpacked quorvel-render failed"; }
[ -s "$work/demo.wav" ] || fail "the unpacked quorvel-render wrote nothing"
for object in libplatform_cf.so Quorvel.so; do
  grep -q "calling init: $work/root/usr/.*/$object\$" "$work/loader.log" ||
    fail "$object was not loaded from the package: $(grep -m1 "calling init: .*$object" "$work/loader.log")"
done
# quorvel opens the package's instrument before it looks for a JACK server; with none
# (a server name nobody uses) it says so and exits with 1.
status=0
JACK_DEFAULT_SERVER="quorvel-package-test-$$" LD_DEBUG=libs "$work/root/usr/bin/quorvel" --no-gui \
  2>"$work/quorvel.log" >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "the unpacked quorvel without a server exited with $status"
grep -q "^quorvel: no JACK server is running" "$work/quorvel.log" || fail "quorvel did not say the server is missing"
grep -q "calling init: $work/root/usr/.*/Quorvel.so\$" "$work/quorvel.log" ||
  fail "quorvel did not open the package's instrument"
echo "PackageTest: $(basename "$deb") unpacks and runs"
