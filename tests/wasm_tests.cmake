# The core's unit tests that need no file system, built with emscripten and run under node (the
# wasm preset's ctest; CMAKE_CROSSCOMPILING_EMULATOR is node): the same code and the same tests as
# the native build's, on the browser's libc++ and 32-bit size_t. GoogleTest is libgtest-dev's
# source, built here for the browser.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target IN ITEMS gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -fexceptions -w)
endforeach()

set(support ${CMAKE_CURRENT_LIST_DIR}/support)
add_library(terrain_wasm_test_support STATIC
  ${support}/log_capture.cpp ${support}/log_timestamp.cpp ${support}/png_chunks.cpp
  ${support}/png_encoder.cpp ${support}/png_filter.cpp ${support}/zlib_compressor.cpp)
target_compile_options(terrain_wasm_test_support PRIVATE ${TERRAIN_WARNINGS})
target_include_directories(terrain_wasm_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(terrain_wasm_test_support PUBLIC terrain_core)

# Those that use none of the std::ranges algorithms libc++ 13 lacks.
foreach(name IN ITEMS pack_terrain thumbnail_raster finish_grids water_bodies shoreline terrain_grid
                      png_unfilter png_premultiply generate_map browser_map row_pipeline)
  add_executable(wasm_${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_compile_options(wasm_${name}_test PRIVATE ${TERRAIN_WARNINGS} -Wno-shorten-64-to-32)
  target_include_directories(wasm_${name}_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(wasm_${name}_test PRIVATE terrain_wasm_test_support GTest::gtest_main)
  # SINGLE_FILE: node 18 and later have a fetch() this emscripten would load a .wasm file with.
  target_link_options(wasm_${name}_test PRIVATE -fexceptions -sENVIRONMENT=node -sEXIT_RUNTIME=1 -sSINGLE_FILE=1
                      -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB)
  set_target_properties(wasm_${name}_test PROPERTIES SUFFIX ".js"
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
  add_test(NAME wasm_${name} COMMAND wasm_${name}_test)
endforeach()
