# The xbtool test runs the program.
if(TARGET xbtool)
  add_dependencies(xbase_tests xbtool)
endif()
