# Only once the instrument is built: the benchmark opens it through the registry.
if(TARGET Quorvel AND TARGET quorvel-render)
  quorvel_add_benchmark(BM_QuorvelRender LIBS quorvel_render_lib)
  add_dependencies(BM_QuorvelRender Quorvel)
  target_compile_definitions(BM_QuorvelRender PRIVATE QUORVEL_COMPONENT_DIR="${CMAKE_BINARY_DIR}")
endif()
