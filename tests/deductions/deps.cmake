# The small office these tests run on (shared with the suites above).
target_sources(deductions_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/office_support.cc)
