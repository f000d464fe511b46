# quorvel_add_installed_program(<target>)
#
# The copy of a program that `cmake --install` (and so the Debian package) puts in bin/:
# built from the target's sources and libraries plus InstalledLocation.cpp, which stands
# in for the build tree's location, so that an installed program never looks for the
# instrument in the folder it was built in (a folder under /tmp on the machine that
# built the package, anyone's on the user's). The build tree's own copy keeps that
# fallback, so a program works straight after a build. Call it after the last
# target_sources() of the target.
function(quorvel_add_installed_program target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(installed ${target}_installed)
  add_executable(${installed} ${sources} ${QUORVEL_INSTALLED_LOCATION_SOURCE})
  target_link_libraries(${installed} PRIVATE ${libraries})
  if(definitions)
    target_compile_definitions(${installed} PRIVATE ${definitions})
  endif()
  # Installed, the platform's libraries are in lib/quorvel.
  set_target_properties(${installed} PROPERTIES
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed/bin
    INSTALL_RPATH "$ORIGIN/../lib/quorvel")
  install(TARGETS ${installed} RUNTIME DESTINATION bin)
endfunction()
