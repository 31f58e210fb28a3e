# The core built with emscripten for the viewer: one script, the WebAssembly inside it (so a page
# opened from a file can load it), run in a Web Worker on one thread. libwebp and zlib are Debian's
# own source packages built by scripts/build-wasm-deps.sh; {fmt} is libfmt-dev's headers, used
# header-only.
set(TERRAIN_WASM_DEPS "${PROJECT_SOURCE_DIR}/build/wasm-deps" CACHE PATH
    "libwebp and zlib built for the browser (scripts/build-wasm-deps.sh)")
foreach(library IN ITEMS webp z)
  set(folder "${TERRAIN_WASM_DEPS}/lib${library}")
  if(library STREQUAL "z")
    set(folder "${TERRAIN_WASM_DEPS}/zlib")
  endif()
  if(NOT EXISTS "${folder}/lib/lib${library}.a")
    message(FATAL_ERROR "no lib${library} for the browser in ${folder}: run scripts/build-wasm-deps.sh")
  endif()
  add_library(terrain_wasm_${library} STATIC IMPORTED)
  set_target_properties(terrain_wasm_${library} PROPERTIES
    IMPORTED_LOCATION "${folder}/lib/lib${library}.a"
    INTERFACE_INCLUDE_DIRECTORIES "${folder}/include")
endforeach()

# Only fmt/ from the system's include folder: the rest of /usr/include is the host's C library.
find_path(TERRAIN_FMT_INCLUDE fmt/format.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
file(COPY "${TERRAIN_FMT_INCLUDE}/fmt" DESTINATION "${CMAKE_BINARY_DIR}/fmt-include")
add_library(terrain_wasm_fmt INTERFACE)
target_include_directories(terrain_wasm_fmt SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/fmt-include")
target_compile_definitions(terrain_wasm_fmt INTERFACE FMT_HEADER_ONLY)

set(TERRAIN_WASM_FLAGS -msimd128 -fexceptions)
add_library(terrain_core STATIC ${TERRAIN_CORE_SOURCES})
target_include_directories(terrain_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# size_t is 32 bits here: the decoder's 64-bit bit buffer indexes its tables through masks of a
# few bits, and offsets into one chunk, which the 64-bit build's warnings check without it.
target_compile_options(terrain_core PRIVATE ${TERRAIN_WARNINGS} -Wno-shorten-64-to-32
                       PUBLIC ${TERRAIN_WASM_FLAGS})
target_link_libraries(terrain_core PUBLIC terrain_wasm_fmt terrain_wasm_webp terrain_wasm_z)

list(TRANSFORM TERRAIN_BROWSER_ENTRY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_executable(terrain-core ${TERRAIN_BROWSER_ENTRY})
target_compile_options(terrain-core PRIVATE ${TERRAIN_WARNINGS})
# 4 GiB is all wasm32 can address; the heap grows to what a map needs.
target_link_options(terrain-core PRIVATE ${TERRAIN_WASM_FLAGS} --bind -sSINGLE_FILE=1
  -sMODULARIZE=1 -sEXPORT_NAME=createTerrainCore -sENVIRONMENT=worker,node
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sINITIAL_MEMORY=32MB)
target_link_libraries(terrain-core PRIVATE terrain_core)
# emscripten's JavaScript passes use Debian's node modules (node-acorn); a node from elsewhere does
# not look for them there.
set_target_properties(terrain-core PROPERTIES SUFFIX ".js"
  CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")

# The viewer with the core beside it, as scripts/build-viewer.sh prints it and the install carries;
# copied on every build, so that an edit of viewer/ shows there too.
set(TERRAIN_VIEWER_DIR "${CMAKE_BINARY_DIR}/viewer" PARENT_SCOPE)
add_custom_target(browser-viewer ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${CMAKE_BINARY_DIR}/viewer"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/viewer" "${CMAKE_BINARY_DIR}/viewer"
  COMMAND ${CMAKE_COMMAND} -DCORE=$<TARGET_FILE:terrain-core> -DOUT=${CMAKE_BINARY_DIR}/viewer/js/terrain_core.js
          -P ${CMAKE_CURRENT_SOURCE_DIR}/web/wrap_core_script.cmake
  DEPENDS terrain-core VERBATIM)
