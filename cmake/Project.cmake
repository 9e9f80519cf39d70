# Helpers shared by every folder's build.

# The libraries built so far, in link order; later libraries link the earlier ones.
set(MV_LIBRARIES "" CACHE INTERNAL "")

# mv_add_library(name DIRS dir... [EXCLUDE regex...]): every .cpp below the folders (but those
# matching an EXCLUDE pattern) compiled once into the object library name_objects, and the
# shared library `name` made of those objects. Tests, benchmarks and fuzzers link the shared
# libraries, so that each singleton and registry exists once per process; the shipped programs
# link the objects themselves (mv_add_program). A library whose folders hold no source yet is
# not created.
function(mv_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name}_objects OBJECT ${sources})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  # Every symbol a library uses comes from itself or the libraries before it: a library that
  # reaches up the layers (a plug-in into the player) fails to link instead of resolving
  # against whatever program loads it. Under clang the sanitizers' runtimes resolve only in
  # the program, so a clang sanitizer build leaves the check out (the Release build keeps it).
  if(NOT (MV_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Code includes by the path from the project root; the Windows-style headers come from
  # platform/include; build-time generated headers (assembled shaders) from generated/.
  foreach(target ${name} ${name}_objects)
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/include
                                                ${CMAKE_BINARY_DIR}/generated)
  endforeach()
  foreach(dep ${MV_LIBRARIES})
    if(NOT dep STREQUAL "platform_testing")
      target_link_libraries(${name} PUBLIC ${dep})
      target_link_libraries(${name}_objects PUBLIC ${dep}_objects)
    endif()
  endforeach()
  if(name STREQUAL "platform_testing")
    target_link_libraries(${name} PUBLIC platform)
    target_link_libraries(${name}_objects PUBLIC platform_objects)
  endif()
  set(MV_LIBRARIES ${MV_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# mv_link_libraries(name PUBLIC|PRIVATE libs...): outside libraries of a project library, for
# its shared library and its objects alike. The objects pass them on as they are (an object
# library has no link step of its own), so a program that links the objects links them too.
function(mv_link_libraries name)
  if(NOT TARGET ${name})
    return()
  endif()
  target_link_libraries(${name} ${ARGN})
  set(items ${ARGN})
  list(REMOVE_ITEM items PUBLIC PRIVATE INTERFACE)
  target_link_libraries(${name}_objects PUBLIC ${items})
endfunction()

# mv_add_program(name sources...): a program that carries the project's code itself, so that it
# runs from wherever it is copied: every project library's objects are linked into it and their
# symbols exported, so that plug-ins loaded from .so files resolve against the program and share
# its singletons. No run path into the build folder is recorded.
function(mv_add_program name)
  add_executable(${name} ${ARGN})
  foreach(lib ${MV_LIBRARIES})
    if(NOT lib STREQUAL "platform_testing")
      target_link_libraries(${name} PRIVATE ${lib}_objects)
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON SKIP_BUILD_RPATH ON)
endfunction()
