# The Debian package: `cpack -G DEB` in a build folder (scripts/package does it) makes
# quorvel_<version>_amd64.deb of everything `cmake --install` puts in place, installed
# under /usr:
#
#   /usr/bin/quorvel, quorvel-render                the installed copies of the programs
#   /usr/lib/quorvel/libplatform_*.so               the platform's private libraries
#   /usr/lib/audio-components/Quorvel.component     the instrument bundle, once
#   /usr/lib/lv2/Quorvel.lv2                        the LV2 plug-in; lib/ links to the above
#   /usr/share/man/man1, metainfo, doc/quorvel      manual pages, AppStream data, copyright
#
# Its library dependencies are found by dpkg-shlibdeps from the programs and plug-ins
# themselves (the private libraries through their run paths), so the list never goes
# stale. The package test runs lintian on it.
set(QUORVEL_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/package)

# Manual pages, written at build time from the programs' own --help.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(TARGET quorvel AND TARGET quorvel-render AND HELP2MAN AND GZIP)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(man_pages "")
  foreach(entry IN ITEMS "quorvel|play the Quorvel granular sampler from JACK MIDI and the computer keyboard"
                         "quorvel-render|render the Quorvel granular sampler offline into a sound file")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 summary)
    add_custom_command(OUTPUT ${man_dir}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1798758000
              ${HELP2MAN} --no-info --version-string=${PROJECT_VERSION} --name=${summary}
              --output=${man_dir}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${man_dir}/${program}.1
      DEPENDS ${program}
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${man_dir}/${program}.1.gz)
  endforeach()
  add_custom_target(quorvel_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION share/man/man1)
elseif(TARGET quorvel)
  message(WARNING "help2man not found: no manual pages (scripts/setup installs it)")
endif()

# The changelog, compressed as Debian keeps it, the copyright, AppStream's description
# of the program, and the lintian overrides with their reasons.
if(GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND ${GZIP} -9nc ${QUORVEL_PACKAGE_DIR}/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
    DEPENDS ${QUORVEL_PACKAGE_DIR}/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(quorvel_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION share/doc/quorvel)
endif()
install(FILES ${QUORVEL_PACKAGE_DIR}/copyright DESTINATION share/doc/quorvel)
install(FILES ${QUORVEL_PACKAGE_DIR}/org.quorvel.Quorvel.metainfo.xml DESTINATION share/metainfo)
install(FILES ${QUORVEL_PACKAGE_DIR}/lintian-overrides DESTINATION share/lintian/overrides RENAME quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Quorvel developers <quorvel@quorvel.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polyphonic granular sampler: JACK instrument, LV2 plug-in, offline renderer")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorvel plays a sound file as clouds of short enveloped grains, with pitch,\n"
  "scatter, reverse, a ring modulator and a per-grain FFT effect.\n"
  "\n"
  "The package holds:\n"
  " - quorvel, the JACK instrument, with its editor in a window, MIDI learn for\n"
  "   hardware controllers and presets;\n"
  " - Quorvel.lv2, the LV2 instrument plug-in with the same editor, for Ardour,\n"
  "   Qtractor, Carla and other LV2 hosts;\n"
  " - quorvel-render, the offline renderer from notes or MIDI files to sound\n"
  "   files.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# A JACK server to play through (JACK itself or PipeWire's), and the fonts the editor's
# read-out and the window's text ask for (others stand in without them).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack, fonts-roboto-unhinted, fonts-dejavu-core")
include(CPack)
