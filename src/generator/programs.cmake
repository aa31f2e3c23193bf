# kervil: the generator of the Kervil XML file.
add_executable(kervil ${CMAKE_SOURCE_DIR}/src/generator/kervil_main.cc)
target_link_libraries(kervil PRIVATE zz_generator)
