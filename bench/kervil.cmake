# kervil_bench: kervil end to end on a rows table of 1,000,000 entries.
# bench/CMakeLists.txt includes it with the other bench/*.cmake parts.
add_executable(kervil_bench ${CMAKE_CURRENT_LIST_DIR}/kervil_bench.cc)
target_link_libraries(kervil_bench PRIVATE zz_exchange)
target_compile_definitions(kervil_bench PRIVATE ZZ_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
if(TARGET kervil)
  add_dependencies(kervil_bench kervil)
endif()
