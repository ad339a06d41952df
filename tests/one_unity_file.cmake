# The build scripts compile the C++ as unity files of whichever runs of
# sources fit the jobs free at the time, down to all of them in one: so every
# source must compile beside every other. Two files defining a helper of the
# same name, even in anonymous namespaces, would make a build fall back to
# one file at a time. Checks host/, src/ and tools/ as one translation unit,
# without generating code.
#
# cmake -DCXX=compiler -DROOT=checkout -DOUT=dir -P one_unity_file.cmake
file(GLOB sources ${ROOT}/host/*.cpp ${ROOT}/src/*.cpp ${ROOT}/tools/*.cpp)
list(SORT sources)
set(text "")
foreach(source ${sources})
  string(APPEND text "#include \"${source}\"\n")
endforeach()
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/all_sources.cpp "${text}")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I ${ROOT} ${OUT}/all_sources.cpp
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the sources do not compile as one unity file (rename what two of them both define):\n${err}")
endif()
