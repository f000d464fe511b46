# cmake -DBUNDLE=<plug-in .so> -DNM=<nm> -DREADELF=<readelf> [-DCXXFILT=<c++filt>]
#       [-DCPP_ALLOWED=<libplatform_x.so>] -P BundleImports.cmake
#
# A plug-in bundle is built on its own and loaded by hosts built on their own, so what it
# takes from our shared platform libraries (every libplatform_*.so it needs) is their C
# API alone: no symbol it imports from one of them has a C++ mangled name, so neither
# class layouts nor the C++ standard library's types are an interface between them. The
# libraries are found as the loader finds them, through the bundle's needed entries and
# run path. Symbols bound to the C++ runtime itself (versioned, as GLIBCXX_... or
# CXXABI_...) are its own business. CPP_ALLOWED names, by file name, platform libraries
# whose C++ interface the bundle uses by design; they are left out of the check.
cmake_minimum_required(VERSION 3.25)

foreach(var BUNDLE NM READELF)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BundleImports.cmake needs -D${var}=...")
  endif()
endforeach()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "${shown} failed: ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Names as nm prints them, with the version tag kept (name@VERSION).
function(dynamic_symbols out file mode)
  run(lines ${NM} -D ${mode} --format=posix ${file})
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(demangled out name)
  set(${out} "${name}" PARENT_SCOPE)
  if(CXXFILT)
    execute_process(COMMAND ${CXXFILT} "${name}" OUTPUT_VARIABLE text RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND NOT text STREQUAL name)
      set(${out} "${text}  [${name}]" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# The platform libraries the bundle needs, and the run path that finds them.
run(dynamic ${READELF} -d ${BUNDLE})
set(needed "")
set(search "")
get_filename_component(origin ${BUNDLE} DIRECTORY)
foreach(line IN LISTS dynamic)
  if(line MATCHES "\\(NEEDED\\).*\\[(libplatform_[^]]*)\\]")
    list(APPEND needed ${CMAKE_MATCH_1})
  elseif(line MATCHES "\\((RUNPATH|RPATH)\\).*\\[([^]]*)\\]")
    string(REPLACE ":" ";" entries "${CMAKE_MATCH_2}")
    foreach(entry IN LISTS entries)
      string(REPLACE "$ORIGIN" "${origin}" entry "${entry}")
      if(entry)
        list(APPEND search ${entry})
      endif()
    endforeach()
  endif()
endforeach()
if(NOT needed)
  message(FATAL_ERROR "${BUNDLE} needs no platform library: is it the right file?")
endif()

dynamic_symbols(imported ${BUNDLE} --undefined-only)

set(offending "")
set(summary "")
set(total 0)
foreach(library IN LISTS needed)
  if(library IN_LIST CPP_ALLOWED)
    list(APPEND summary "${library}: not checked (its C++ interface is used by design)")
    continue()
  endif()
  set(file "")
  foreach(dir IN LISTS search)
    if(EXISTS ${dir}/${library})
      set(file ${dir}/${library})
      break()
    endif()
  endforeach()
  if(NOT file)
    message(FATAL_ERROR "${BUNDLE} needs ${library}, which is not on its run path (${search})")
  endif()

  dynamic_symbols(provided ${file} --defined-only)
  set(count 0)
  foreach(name IN LISTS imported)
    # Our libraries carry no symbol versions: a versioned import is bound elsewhere.
    if(name MATCHES "@" OR NOT name IN_LIST provided)
      continue()
    endif()
    math(EXPR count "${count} + 1")
    if(name MATCHES "^_Z")
      demangled(shown ${name})
      list(APPEND offending "${shown}  from ${library}")
    endif()
  endforeach()
  math(EXPR total "${total} + ${count}")
  list(APPEND summary "${library}: ${count} C names")
endforeach()

# A library can be needed and yet lend nothing (linked through a static library that
# uses none of it); but a bundle that takes nothing from any of them means the check
# looked at the wrong files.
if(total EQUAL 0 AND NOT offending)
  message(FATAL_ERROR "${BUNDLE} imports nothing from the platform libraries it needs: are they the right files?")
endif()

if(offending)
  list(JOIN offending "\n  " shown)
  message(FATAL_ERROR "${BUNDLE} imports C++ symbols from the platform libraries:\n  ${shown}\n"
                      "give the call C linkage, or compile the helper into the bundle (inline or static)")
endif()
list(JOIN summary "; " shown)
message(STATUS "${BUNDLE}: ${shown}")
