# `cmake --install` of the build puts the programs and the demo tools in bin/, and the
# installed player is the single file the build made (it still ends with the 4 zero bytes
# that mark "no data pack").
# Arguments: -DBUILD=<build folder> -DPREFIX=<scratch folder to install into>.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(program zirbel zirbel-demo mvscript mvpack mvtone)
  if(NOT EXISTS ${PREFIX}/bin/${program})
    message(FATAL_ERROR "bin/${program} is not installed")
  endif()
endforeach()
file(SIZE ${PREFIX}/bin/zirbel size)
math(EXPR start "${size} - 4")
file(READ ${PREFIX}/bin/zirbel last OFFSET ${start} LIMIT 4 HEX)
if(NOT last STREQUAL "00000000")
  message(FATAL_ERROR "the installed zirbel does not end with 4 zero bytes: ${last}")
endif()
file(REMOVE_RECURSE ${PREFIX})
