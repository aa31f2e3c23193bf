# The demo program that the end-to-end test drives in tmux.
add_executable(screen_demo ${CMAKE_SOURCE_DIR}/tests/screen/screen_demo_main.cc)
target_link_libraries(screen_demo PRIVATE zz_xtarnvik)
add_dependencies(screen_tests screen_demo)
target_compile_definitions(screen_tests PRIVATE ZZ_SCREEN_DEMO="$<TARGET_FILE:screen_demo>")
