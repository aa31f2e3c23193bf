# The office tool's helpers, and the tool itself for the command-line tests.
target_link_libraries(tools_tests PRIVATE zz_office_tool)
add_dependencies(tools_tests zazidov-office)
if(TARGET xbtool)
  add_dependencies(tools_tests xbtool)
endif()
