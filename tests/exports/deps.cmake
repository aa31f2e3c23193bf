# The small office of the deduction tests, the demo office for the runs from
# the menu, and the generator that those runs start.
target_sources(exports_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/office_support.cc)
target_include_directories(exports_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(exports_tests PRIVATE zz_office_tool)
add_dependencies(exports_tests kervil)
add_dependencies(exports_tests zazidov zazidov-office)
