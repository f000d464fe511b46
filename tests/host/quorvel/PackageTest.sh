#!/usr/bin/env bash
# The Debian package, made from this build tree and unpacked into a scratch root with
# dpkg -x: the name, the declared dependencies, the files in place, and the programs
# running from there with the libraries and the instrument of the package.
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

dpkg -x "$deb" "$work/root"
for file in \
    usr/bin/quorvel usr/bin/quorvel-render \
    usr/lib/libplatform_cf.so usr/lib/libplatform_au.so \
    usr/lib/audio-components/Quorvel.component/Contents/Info.plist \
    usr/lib/audio-components/Quorvel.component/Contents/Quorvel.so \
    usr/lib/audio-components/Quorvel.component/Contents/Resources/Quorvel_ViewFactory.bundle/Contents/Info.plist \
    usr/share/applications/quorvel.desktop \
    usr/share/icons/hicolor/256x256/apps/quorvel.png \
    usr/share/icons/hicolor/scalable/apps/quorvel.svg; do
  [ -e "$work/root/$file" ] || fail "the package lacks /$file"
done
grep -qx 'Exec=quorvel' "$work/root/usr/share/applications/quorvel.desktop" || fail "the desktop entry does not start quorvel"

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
