# What `cpack --preset deb` reads: the configuration of the release build, which is configured
# first when it is not yet (cpack-tools.cmake then builds what the package holds).
cmake_path(SET TERRAIN_SOURCE_DIR NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/..)
set(TERRAIN_RELEASE_CONFIG ${TERRAIN_SOURCE_DIR}build/release/CPackConfig.cmake)
if(NOT EXISTS ${TERRAIN_RELEASE_CONFIG})
  execute_process(COMMAND ${CMAKE_COMMAND} --preset release WORKING_DIRECTORY ${TERRAIN_SOURCE_DIR}
                  RESULT_VARIABLE TERRAIN_CONFIGURE_STATUS)
  if(NOT TERRAIN_CONFIGURE_STATUS EQUAL 0 OR NOT EXISTS ${TERRAIN_RELEASE_CONFIG})
    message(FATAL_ERROR " The release build could not be configured; run: cmake --preset release")
  endif()
endif()
include(${TERRAIN_RELEASE_CONFIG})
