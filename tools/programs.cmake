# The office tool: creates offices (tables, settings) and the demo office.
# Its helpers form a library of their own so that the tool's tests link them.
file(GLOB zz_office_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cc)
list(FILTER zz_office_srcs EXCLUDE REGEX ".*_main\\.cc$")
add_library(zz_office_tool STATIC ${zz_office_srcs})
target_include_directories(zz_office_tool PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
# The demo books revenue only at rates the Kervil file has fields for, as the
# export places them by year.
target_link_libraries(zz_office_tool PUBLIC zz_exports zz_xveldra)
add_executable(zazidov-office ${CMAKE_SOURCE_DIR}/tools/office_main.cc)
target_link_libraries(zazidov-office PRIVATE zz_office_tool zz_screen)
# xbtool: looks into tables and their compound indexes (structure, records,
# tags, a consistency check of every tag, reindex).
add_executable(xbtool ${CMAKE_SOURCE_DIR}/tools/xbtool_main.cc)
target_link_libraries(xbtool PRIVATE zz_xbase zz_core)
