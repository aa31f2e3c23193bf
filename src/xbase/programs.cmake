# xbtool: looks into tables and their compound indexes (structure, records,
# tags, a consistency check of every tag, reindex).
add_executable(xbtool ${CMAKE_SOURCE_DIR}/src/xbase/xbtool_main.cc)
target_link_libraries(xbtool PRIVATE zz_xbase zz_core)
