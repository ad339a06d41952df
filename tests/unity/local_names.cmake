# Fails when two of the engine's objects define a local function of the same
# name: helpers in anonymous namespaces (or static) of two sources that a
# unity file would turn into overloads of each other, silently when their
# parameters differ. Compiling the sources as one unity file catches every
# other clash of names; this catches that one.
#   cmake -DNM=nm -DOBJECTS=a.o;b.o;... -P local_names.cmake
cmake_minimum_required(VERSION 3.25)
set(clashes "")
foreach(object ${OBJECTS})
  execute_process(COMMAND ${NM} -C --defined-only ${object}
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  get_filename_component(file ${object} NAME)
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(seen "")
  foreach(line ${lines})
    if(NOT line MATCHES "^[0-9a-fA-F]+ t (.*)$")
      continue()
    endif()
    string(REPLACE "(anonymous namespace)" "{anon}" name "${CMAKE_MATCH_1}")
    string(REGEX REPLACE " \\[clone [^]]*\\]" "" name "${name}")
    # The name without its parameters: overloads are the point.
    string(REGEX REPLACE "\\(.*$" "" name "${name}")
    if(NOT name MATCHES "::")
      continue()  # the compiler's own, such as sanitizer constructors
    endif()
    if(name MATCHES "^std::")
      continue()  # the standard library's internal helpers (libc++ has them)
    endif()
    if(name MATCHES "::to_tokens$")
      continue()  # the token builder's overload set: one per type, by design
    endif()
    string(MD5 key "${name}")
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${key})
    if(DEFINED owner_${key} AND NOT owner_${key} STREQUAL file)
      list(APPEND clashes "${name} (${owner_${key}} and ${file})")
    else()
      set(owner_${key} ${file})
    endif()
  endforeach()
endforeach()
if(clashes)
  list(JOIN clashes "\n  " text)
  message(FATAL_ERROR "local functions of one name in two engine sources; "
    "rename one so the sources can share a unity file:\n  ${text}")
endif()
