# Read by cpack before it packs. Without dpkg-shlibdeps CPack would quietly write a package with
# no Depends, and without file it cannot tell which files to hand to dpkg-shlibdeps.
foreach(tool dpkg-shlibdeps file)
  find_program(TERRAIN_TOOL_${tool} ${tool})
  if(NOT TERRAIN_TOOL_${tool})
    message(FATAL_ERROR "${tool} is missing; scripts/install-deps.sh dpkg-dev file installs it")
  endif()
endforeach()

# What the package holds is built first, whatever was built before (scripts/run.sh builds the
# program only).
execute_process(
  COMMAND ${CPACK_TERRAIN_CMAKE_COMMAND} --build ${CPACK_TERRAIN_BINARY_DIR} --target package_files
  RESULT_VARIABLE TERRAIN_BUILD_STATUS)
if(NOT TERRAIN_BUILD_STATUS EQUAL 0)
  if(CPACK_TERRAIN_BINARY_DIR STREQUAL "${CPACK_TERRAIN_SOURCE_DIR}/build/release")
    set(TERRAIN_BUILD_COMMAND "cmake --build --preset release")
  else()
    set(TERRAIN_BUILD_COMMAND "cmake --build ${CPACK_TERRAIN_BINARY_DIR}")
  endif()
  # The leading space keeps CMake from wrapping the line.
  message(FATAL_ERROR " The package's files did not build; run: ${TERRAIN_BUILD_COMMAND}")
endif()

# Every time in the package is the last commit's (or, outside a git checkout, the newest
# changelog entry's), so that the same sources give the same bytes whenever they are packed.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C ${CPACK_TERRAIN_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE TERRAIN_SOURCE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE TERRAIN_GIT_STATUS ERROR_QUIET)
  if(NOT TERRAIN_GIT_STATUS EQUAL 0 OR NOT TERRAIN_SOURCE_TIME MATCHES "^[0-9]+$")
    execute_process(
      COMMAND dpkg-parsechangelog -l ${CPACK_TERRAIN_SOURCE_DIR}/packaging/changelog -STimestamp
      OUTPUT_VARIABLE TERRAIN_SOURCE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${TERRAIN_SOURCE_TIME})
endif()
