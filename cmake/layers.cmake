# A part of a layer: a folder src/<layer>/<part>/ of its own, built into the
# layer's library, that uses only the parts named after it (scripts/lint.py
# keeps that). Declared before its layer.
function(zz_part layer part)
  set_property(GLOBAL APPEND PROPERTY ZZ_PARTS_${layer} ${part})
endfunction()

# One library per source folder, named zz_<folder>, globbing its sources
# (and its parts' folders).
# A folder with no sources yet becomes an interface library so that the
# layers above it still configure.
function(zz_layer name)
  set(dir ${CMAKE_SOURCE_DIR}/src/${name})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cc)
  get_property(parts GLOBAL PROPERTY ZZ_PARTS_${name})
  foreach(part ${parts})
    file(GLOB part_srcs CONFIGURE_DEPENDS ${dir}/${part}/*.cc)
    list(APPEND srcs ${part_srcs})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX ".*_main\\.cc$")
  set(deps)
  foreach(d ${ARGN})
    list(APPEND deps zz_${d})
  endforeach()
  if(srcs)
    add_library(zz_${name} STATIC ${srcs})
    target_include_directories(zz_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zz_${name} PUBLIC ${deps})
    if(EXISTS ${dir}/deps.cmake)
      include(${dir}/deps.cmake)
    endif()
  else()
    add_library(zz_${name} INTERFACE)
    target_include_directories(zz_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zz_${name} INTERFACE ${deps})
  endif()
endfunction()

# One test program per tests/<folder>, from its *_test.cc files.
# Fixtures live beside the tests; ZZ_SOURCE_DIR and ZZ_SHARED_DIR point at
# the source tree and at the shared reference data beside it.
function(zz_tests name)
  set(dir ${CMAKE_SOURCE_DIR}/tests/${name})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cc)
  if(NOT srcs)
    return()
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${dir}/*_support.cc)
  add_executable(${name}_tests ${srcs} ${helpers})
  set(lib zz_${name})
  if(name STREQUAL "tools")
    set(lib zz_app)
  endif()
  target_link_libraries(${name}_tests PRIVATE ${lib} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
    ZZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZZ_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    ZZ_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(EXISTS ${dir}/deps.cmake)
    include(${dir}/deps.cmake)
  endif()
  # Every test runs with a temporary directory of its own, made by the
  # script: gtest_discover_tests puts a target's emulator before each test's
  # command line and before the listing of its tests, the one hook it has
  # for starting a test through another program.
  set_target_properties(${name}_tests PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/own_tmpdir.sh)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT ${ZZ_TEST_DISCOVERY_TIMEOUT}
    PROPERTIES TIMEOUT ${ZZ_TEST_TIMEOUT})
endfunction()
