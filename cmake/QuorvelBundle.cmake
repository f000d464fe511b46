# quorvel_add_bundle(<target> NAME <Name> INFO_PLIST <template> | INFO_PLIST_COMMAND <command...>
#                    [EXTENSION component|bundle] [OUTPUT_DIRECTORY <dir>]
#                    [RESOURCES <files or directories>...] [NESTED_BUNDLES <bundle targets>...])
#
# Turns a shared-library target into a bundle directory:
#
#   <dir>/<Name>.<extension>/Contents/Info.plist     from the template (configure_file @ONLY)
#   <dir>/<Name>.<extension>/Contents/<Name>.so      the target's shared object
#   <dir>/<Name>.<extension>/Contents/Resources/     the resources and nested bundles
#
# The template can use @QUORVEL_BUNDLE_NAME@, @QUORVEL_BUNDLE_EXECUTABLE@ (the value for
# CFBundleExecutable) and @PROJECT_VERSION@. INFO_PLIST_COMMAND instead writes the file at
# build time: the command is run with the output path, the bundle name and the
# executable's name appended (the first word may be an executable target). Symbols are hidden unless exported
# explicitly, so a plug-in exports only its entry functions. NESTED_BUNDLES names
# targets made with this function before; their bundle directories are copied into
# Resources/ after they are built. The bundle directory is kept in the target's
# QUORVEL_BUNDLE_DIR property.
function(quorvel_add_bundle target)
  cmake_parse_arguments(ARG "" "NAME;EXTENSION;INFO_PLIST;OUTPUT_DIRECTORY" "RESOURCES;NESTED_BUNDLES;INFO_PLIST_COMMAND"
    ${ARGN})
  if(NOT ARG_NAME OR (NOT ARG_INFO_PLIST AND NOT ARG_INFO_PLIST_COMMAND))
    message(FATAL_ERROR "quorvel_add_bundle(${target}): NAME and INFO_PLIST (or INFO_PLIST_COMMAND) are required")
  endif()
  if(NOT ARG_EXTENSION)
    set(ARG_EXTENSION component)
  endif()
  if(NOT ARG_EXTENSION MATCHES "^(component|bundle)$")
    message(FATAL_ERROR "quorvel_add_bundle(${target}): EXTENSION must be component or bundle, not '${ARG_EXTENSION}'")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()

  set(bundle_dir ${ARG_OUTPUT_DIRECTORY}/${ARG_NAME}.${ARG_EXTENSION})
  set(QUORVEL_BUNDLE_NAME ${ARG_NAME})
  set(QUORVEL_BUNDLE_EXECUTABLE ${ARG_NAME}.so)

  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${ARG_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/Contents
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    QUORVEL_BUNDLE_DIR ${bundle_dir})

  if(ARG_INFO_PLIST)
    configure_file(${ARG_INFO_PLIST} ${bundle_dir}/Contents/Info.plist @ONLY)
  else()
    list(GET ARG_INFO_PLIST_COMMAND 0 writer)
    set(writer_dependency "")
    if(TARGET ${writer})
      set(writer_dependency ${writer})
    endif()
    add_custom_command(OUTPUT ${bundle_dir}/Contents/Info.plist
      COMMAND ${ARG_INFO_PLIST_COMMAND} ${bundle_dir}/Contents/Info.plist ${ARG_NAME} ${QUORVEL_BUNDLE_EXECUTABLE}
      DEPENDS ${writer_dependency}
      COMMENT "Writing ${ARG_NAME}.${ARG_EXTENSION}/Contents/Info.plist"
      VERBATIM)
    add_custom_target(${target}_info_plist DEPENDS ${bundle_dir}/Contents/Info.plist)
    add_dependencies(${target} ${target}_info_plist)
  endif()
  file(MAKE_DIRECTORY ${bundle_dir}/Contents/Resources)

  foreach(resource IN LISTS ARG_RESOURCES)
    get_filename_component(resource_path ${resource} ABSOLUTE)
    get_filename_component(resource_name ${resource} NAME)
    if(IS_DIRECTORY ${resource_path})
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${resource_path} ${bundle_dir}/Contents/Resources/${resource_name})
    else()
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${resource_path} ${bundle_dir}/Contents/Resources/${resource_name})
    endif()
  endforeach()

  foreach(nested IN LISTS ARG_NESTED_BUNDLES)
    get_target_property(nested_dir ${nested} QUORVEL_BUNDLE_DIR)
    if(NOT nested_dir)
      message(FATAL_ERROR "quorvel_add_bundle(${target}): ${nested} is not a bundle target")
    endif()
    get_filename_component(nested_name ${nested_dir} NAME)
    add_dependencies(${target} ${nested})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${nested_dir} ${bundle_dir}/Contents/Resources/${nested_name})
  endforeach()
endfunction()
