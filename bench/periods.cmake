# periods_bench: the rebuild of a year's period records from a register of
# 100,000 entries, and the summary, closing's sums and column report of a
# month. bench/CMakeLists.txt includes it with the other parts.
add_executable(periods_bench ${CMAKE_CURRENT_LIST_DIR}/periods_bench.cc)
target_link_libraries(periods_bench PRIVATE zz_exports)
