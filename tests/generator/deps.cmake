# The end-to-end tests run the kervil executable.
add_dependencies(generator_tests kervil)
