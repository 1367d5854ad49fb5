# The grid benchmark draws the real window: it needs the windows library,
# which the benchmark folder does not link by itself. The benchmark targets
# exist only once bench/ has been read, hence the deferred call.
function(_vardolin_link_grid_bench)
  if(TARGET bench_grid_tick)
    target_link_libraries(bench_grid_tick PRIVATE vardolin_gui)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vardolin_link_grid_bench)
