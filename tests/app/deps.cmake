# The demo office (in-process for the start-up tests) and the programs the
# end-to-end test starts.
target_link_libraries(app_tests PRIVATE zz_office_tool)
add_dependencies(app_tests zazidov zazidov-office)
