# The table layer's tests are built with their asserts, as the layer is.
target_compile_options(xbase_tests PRIVATE -UNDEBUG)
# The xbtool test runs the program.
if(TARGET xbtool)
  add_dependencies(xbase_tests xbtool)
endif()
# A writer that shares tables as Harbour's DBFCDX does (its locks, in place,
# no journal), for the tests of sharing a table with another program.
add_executable(harbour_standin ${CMAKE_SOURCE_DIR}/tests/support/harbour_standin.cc)
target_link_libraries(harbour_standin PRIVATE zz_xbase zz_core)
add_dependencies(xbase_tests harbour_standin)
# This system's writer, opener and accountant of the STRESS table that
# Harbour's stress_peer writes and checks (tests/support/stress_writer.cc).
add_executable(stress_writer ${CMAKE_SOURCE_DIR}/tests/support/stress_writer.cc)
target_link_libraries(stress_writer PRIVATE zz_xbase zz_core)
add_dependencies(xbase_tests stress_writer)
