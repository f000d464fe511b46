# The Debian package: `cpack -G DEB` in a build folder (scripts/package does it) makes
# quorvel_<version>_amd64.deb of everything `cmake --install` puts in place, installed
# under /usr. Its library dependencies are found by dpkg-shlibdeps from the programs and
# plug-ins themselves (the platform libraries, shipped in the package, through their
# run paths), so the list never goes stale.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Quorvel developers <quorvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polyphonic granular sampler: JACK instrument, plug-in and offline renderer")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorvel plays a sound file as clouds of short enveloped grains, with pitch, scatter,\n"
  "reverse, a ring modulator and a per-grain FFT effect. The package holds the JACK\n"
  "instrument quorvel (with its editor window), the offline renderer quorvel-render and\n"
  "the instrument bundle for hosts of the Quorvel component registry.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A JACK server to play through (JACK itself or PipeWire's), and the fonts the editor's
# read-out and the window's text ask for (others stand in without them).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack, fonts-roboto-unhinted, fonts-dejavu-core")
include(CPack)
