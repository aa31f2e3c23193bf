# register_bench: the register's renumbering, browse and removal of old
# periods on a virtual terminal. bench/CMakeLists.txt includes it with the other
# bench/*.cmake parts.
add_executable(register_bench ${CMAKE_CURRENT_LIST_DIR}/register_bench.cc)
target_link_libraries(register_bench PRIVATE zz_periods)
