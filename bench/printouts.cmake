# printouts_bench: the printed register of a month of 20,000 entries sent
# to a file, per layout. bench/CMakeLists.txt includes it with the other
# bench/*.cmake parts.
add_executable(printouts_bench ${CMAKE_CURRENT_LIST_DIR}/printouts_bench.cc)
target_link_libraries(printouts_bench PRIVATE zz_printouts)
