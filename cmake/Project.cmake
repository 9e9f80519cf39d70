# Helpers shared by every folder's build.

# The libraries built so far, in link order; later libraries link the earlier ones.
set(MV_LIBRARIES "" CACHE INTERNAL "")

# mv_add_library(name DIRS dir...): one shared library from every .cpp below the folders.
# A library whose folders hold no source yet is not created.
function(mv_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} SHARED ${sources})
  # Code includes by the path from the project root; the Windows-style headers come from
  # platform/include; build-time generated headers (assembled shaders) from generated/.
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/include
                                            ${CMAKE_BINARY_DIR}/generated)
  foreach(dep ${MV_LIBRARIES})
    if(NOT dep STREQUAL "platform_testing")
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  if(name STREQUAL "platform_testing")
    target_link_libraries(${name} PUBLIC platform)
  endif()
  set(MV_LIBRARIES ${MV_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()
