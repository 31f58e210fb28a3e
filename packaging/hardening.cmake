# Debian's hardening flags, as dpkg-buildflags gives them to every package it builds: fortified
# libc calls, stack protector, read-only relocations bound at start (relro, bindnow); PIE is the
# compiler's default on Debian. Its -g and -O2 are left out, so the build type keeps its own
# optimisation and debug settings; the flags go first, so the build type's come after them.
option(TERRAIN_DEBIAN_HARDENING "Compile and link with the flags of dpkg-buildflags (hardening=+all)" OFF)
if(TERRAIN_DEBIAN_HARDENING)
  find_program(TERRAIN_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT TERRAIN_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags is missing; scripts/install-deps.sh dpkg-dev installs it")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # Run in the source folder: its -ffile-prefix-map then maps this folder to ".", so the
    # program holds no path of the folder it was built in.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${TERRAIN_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE TERRAIN_HARDENING_${kind}
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  message(STATUS "Hardening: ${TERRAIN_HARDENING_CPPFLAGS} ${TERRAIN_HARDENING_CXXFLAGS} ${TERRAIN_HARDENING_LDFLAGS}")
  string(PREPEND CMAKE_CXX_FLAGS "${TERRAIN_HARDENING_CPPFLAGS} ${TERRAIN_HARDENING_CXXFLAGS} ")
  string(PREPEND CMAKE_EXE_LINKER_FLAGS "${TERRAIN_HARDENING_LDFLAGS} ")
  string(PREPEND CMAKE_SHARED_LINKER_FLAGS "${TERRAIN_HARDENING_LDFLAGS} ")
endif()
