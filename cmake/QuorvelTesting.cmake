# A test that needs a real X server runs as ${QUORVEL_WITH_XVFB} <command...>: a
# virtual server of its own on a display it picks itself, so such tests may run at once.
set(QUORVEL_WITH_XVFB ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb.sh)

# quorvel_add_test(<name> SOURCES <files...> LIBS <targets...> [RESOURCE_LOCK <lock>] [BOTH_WAYS])
# One GoogleTest executable; its cases are registered with CTest one by one so that a
# failure names the case. Test data is found through QUORVEL_SOURCE_DIR and
# QUORVEL_BINARY_DIR, never relative to the current directory; files a test writes go
# into its own folder (tests/support/ScratchFolder.h). RESOURCE_LOCK keeps the
# cases from running at the same time as any other test holding the same lock.
function(quorvel_add_test name)
  cmake_parse_arguments(ARG "BOTH_WAYS" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_scratch_folder GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QUORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(properties "")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_BOTH_WAYS)
    # Every render with the instrument's worker threads building grains ahead, and
    # once more (prefix no_workers.) with every grain built on the rendering thread.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties} ENVIRONMENT QUORVEL_RENDER_WORKERS=2)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "no_workers."
      PROPERTIES ${properties} ENVIRONMENT QUORVEL_RENDER_WORKERS=0)
  elseif(properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
