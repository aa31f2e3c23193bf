# The office of the deduction tests serves these tests too.
target_sources(periods_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/office_support.cc)
# The end-to-end test starts the real programs.
add_dependencies(periods_tests zazidov zazidov-office)
