# zentravo_library(<name> SOURCES ... [DEPS ...])
#   One static library per subsystem folder; headers are included as "<folder>/<file>.h".
function(zentravo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# zentravo_test(<name> LABEL <label> SOURCES ... [DEPS ...] [ENV var=value ...])
#   A GoogleTest executable whose cases are registered one by one with ctest under <label>.
function(zentravo_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} NO_PRETTY_VALUES
    PROPERTIES LABELS ${A_LABEL} ENVIRONMENT "${A_ENV}"
    DISCOVERY_TIMEOUT 120)
endfunction()
