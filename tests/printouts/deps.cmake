# The printout tests run on the small office of the deduction tests.
target_sources(printouts_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/office_support.cc)
