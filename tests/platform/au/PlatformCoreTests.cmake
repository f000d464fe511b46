# The test component: a unit bundle assembled by the bundle helper, which the tests find
# through the registry and drive through the instance API like a host.
add_library(quorvel_test_unit MODULE TestUnit.cpp)
target_include_directories(quorvel_test_unit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvel_test_unit PRIVATE platform_au_plugin)
quorvel_add_bundle(quorvel_test_unit NAME QuorvelTestUnit INFO_PLIST TestUnit.plist.in
  OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/components)

quorvel_add_test(platform_au_tests
  SOURCES RegistryTest.cpp InstanceApiTest.cpp PropertyTest.cpp ClassInfoTest.cpp RenderThreadTest.cpp
  LIBS platform_au_plugin)
add_dependencies(platform_au_tests quorvel_test_unit)
target_include_directories(platform_au_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(platform_au_tests PRIVATE
  TEST_COMPONENT_DIR="${CMAKE_CURRENT_BINARY_DIR}/components"
  TEST_UNIT_OBJECT="$<TARGET_FILE:quorvel_test_unit>")
