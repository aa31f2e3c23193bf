# exports_bench: the rows exchange table of the Kervil export built from a
# register period of many entries (default 100,000), on one core.
# bench/CMakeLists.txt includes it with the other bench/*.cmake parts.
add_executable(exports_bench ${CMAKE_CURRENT_LIST_DIR}/exports_bench.cc)
target_link_libraries(exports_bench PRIVATE zz_exports)
