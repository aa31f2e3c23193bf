# renumber_bench: the renumbering of one month's entries in zazidov, on a
# virtual terminal. bench/CMakeLists.txt includes it with the other
# bench/*.cmake parts.
add_executable(renumber_bench ${CMAKE_CURRENT_LIST_DIR}/renumber_bench.cc)
target_link_libraries(renumber_bench PRIVATE zz_register)
