# cmake -DBUNDLE_DIR=... -DSHARED_LIBRARIES=a.so|b.so -DCOMPONENT_DIR=.../Quorvel.component
#       [-DEDITOR_DIR=.../Quorvel_ViewFactory.bundle]
#       -P AssembleLv2Bundle.cmake
#
# Copies the platform's shared libraries and the instrument bundle into the LV2 bundle
# and points their run paths inside it, so the bundle works wherever it is copied.
file(MAKE_DIRECTORY ${BUNDLE_DIR}/lib/audio-components)
string(REPLACE "|" ";" SHARED_LIBRARIES "${SHARED_LIBRARIES}")

foreach(library IN LISTS SHARED_LIBRARIES)
  get_filename_component(name ${library} NAME)
  file(COPY_FILE ${library} ${BUNDLE_DIR}/lib/${name} ONLY_IF_DIFFERENT)
  file(RPATH_SET FILE ${BUNDLE_DIR}/lib/${name} NEW_RPATH "$ORIGIN")
endforeach()

get_filename_component(component_name ${COMPONENT_DIR} NAME)
set(component_copy ${BUNDLE_DIR}/lib/audio-components/${component_name})
file(REMOVE_RECURSE ${component_copy})
file(COPY ${COMPONENT_DIR} DESTINATION ${BUNDLE_DIR}/lib/audio-components)
file(GLOB shared_objects ${component_copy}/Contents/*.so)
foreach(object IN LISTS shared_objects)
  # Contents/ -> Quorvel.component/ -> audio-components/ -> lib/
  file(RPATH_SET FILE ${object} NEW_RPATH "$ORIGIN/../../..")
endforeach()
# The editor inside the instrument, taken from where it is built (the instrument's own
# copy of it may be older), at .../Resources/Quorvel_ViewFactory.bundle/Contents/.
if(EDITOR_DIR)
  get_filename_component(editor_name ${EDITOR_DIR} NAME)
  file(REMOVE_RECURSE ${component_copy}/Contents/Resources/${editor_name})
  file(COPY ${EDITOR_DIR} DESTINATION ${component_copy}/Contents/Resources)
endif()
file(GLOB editor_objects ${component_copy}/Contents/Resources/*.bundle/Contents/*.so)
foreach(object IN LISTS editor_objects)
  file(RPATH_SET FILE ${object} NEW_RPATH "$ORIGIN/../../../../../..")
endforeach()
