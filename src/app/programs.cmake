# zazidov: the revenue register, with its menu description beside it.
add_executable(zazidov ${CMAKE_SOURCE_DIR}/src/app/zazidov_main.cc)
target_link_libraries(zazidov PRIVATE zz_app)
target_compile_definitions(zazidov PRIVATE ZZ_APP_SOURCE_DIR="${CMAKE_SOURCE_DIR}/src/app")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/zazidov.mnu
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/app/zazidov.mnu
          ${CMAKE_BINARY_DIR}/bin/zazidov.mnu
  DEPENDS ${CMAKE_SOURCE_DIR}/src/app/zazidov.mnu
  COMMENT "menu description of zazidov")
add_custom_target(zazidov_menu ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/zazidov.mnu)
add_dependencies(zazidov zazidov_menu)
