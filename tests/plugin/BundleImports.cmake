# cmake -DBUNDLE=<plug-in .so> -DHOST_LIBRARY=<libplatform_au.so> -DNM=<nm> -P BundleImports.cmake
#
# The plug-in bundle carries the plug-in framework inside itself, so what it takes from
# the host side of the Audio Unit API is the C API alone: every symbol it imports that
# the host library defines has C linkage (no C++ mangled name).
cmake_minimum_required(VERSION 3.25)

foreach(var BUNDLE HOST_LIBRARY NM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BundleImports.cmake needs -D${var}=...")
  endif()
endforeach()

function(dynamic_symbols out file mode)
  execute_process(COMMAND ${NM} -D ${mode} --format=posix ${file}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}: ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" name "${line}")
    string(REGEX REPLACE "@.*" "" name "${name}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

dynamic_symbols(imported ${BUNDLE} --undefined-only)
dynamic_symbols(provided ${HOST_LIBRARY} --defined-only)

set(from_host "")
set(cplusplus "")
foreach(name IN LISTS imported)
  if(name IN_LIST provided)
    list(APPEND from_host ${name})
    if(name MATCHES "^_Z")
      list(APPEND cplusplus ${name})
    endif()
  endif()
endforeach()

if(cplusplus)
  string(REPLACE ";" "\n  " shown "${cplusplus}")
  message(FATAL_ERROR "${BUNDLE} imports C++ symbols from ${HOST_LIBRARY}:\n  ${shown}\n"
                      "link the plug-in framework (platform_au_plugin) into the bundle instead")
endif()
if(NOT from_host)
  message(FATAL_ERROR "${BUNDLE} imports nothing from ${HOST_LIBRARY}: is it the right library?")
endif()
string(REPLACE ";" " " shown "${from_host}")
message(STATUS "C API taken from the host side: ${shown}")
