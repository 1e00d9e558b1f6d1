# zentravo_library(<name> SOURCES ... [DEPS ...] [FOLDER <folder below src>])
#   A static library of one folder of src/ (by default the folder of the calling CMakeLists).
#   Headers are included as "<folder>/<file>.h". A library exports only its own folder, and
#   the folders of what it links: a header of a layer above, or of a library not linked,
#   is not found, so a dependency that runs upwards fails to build.
function(zentravo_library name)
  cmake_parse_arguments(A "" "FOLDER" "SOURCES;DEPS" ${ARGN})
  if(NOT A_FOLDER)
    file(RELATIVE_PATH A_FOLDER ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  zentravo_include_root(root ${A_FOLDER})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# zentravo_include_root(<out-var> <folder below src>)
#   A directory in the build tree that holds one link, <folder> -> src/<folder>, and
#   nothing else: the include root through which a library exports its own headers.
function(zentravo_include_root out folder)
  string(REPLACE "/" "_" key ${folder})
  set(root ${CMAKE_BINARY_DIR}/include-roots/${key})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# zentravo_test(<name> LABEL <label> SOURCES ... [DEPS ...] [ENV var=value ...] [LOCK <resource>]
#               [WAYLAND])
#   A GoogleTest executable whose cases are registered one by one with ctest under <label>,
#   and once more as a whole (test <name>.whole, label "whole"): all cases in one process, in
#   a shuffled order, so that a case that leaves state behind for the next one shows.
#   With LOCK, no case and no whole run starts while another test holding that resource lock
#   runs. With WAYLAND, a program with real windows has its cases registered a second time,
#   as "wayland.<case>" under the label wayland, with ZENTRAVO_TEST_DISPLAY=wayland: their
#   display helper (tests/toolkit/test_display.h) then starts a headless weston, not Xvfb.
function(zentravo_test name)
  cmake_parse_arguments(A "WAYLAND" "LABEL;LOCK" "SOURCES;DEPS;ENV" ${ARGN})
  # The state guard fails a case that leaves the environment, the current folder or the
  # signal settings changed.
  add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/state_guard.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} NO_PRETTY_VALUES
    PROPERTIES LABELS ${A_LABEL}
    DISCOVERY_TIMEOUT 120)
  zentravo_label_targets(${A_LABEL} ${name})
  if(A_WAYLAND)
    zentravo_label_targets(wayland ${name})
  endif()
  # Every case runs with the sanitizers' suppressions of third-party findings. The discovery
  # hands its properties on as one flat list, which would split a list of variables, so the
  # environment is set on the discovered cases by a file ctest reads after their list.
  set(environment
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp"
    ${A_ENV})
  set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${environment_file}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
    "endif()\n")
  if(A_LOCK)
    file(APPEND "${environment_file}"
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK ${A_LOCK})\n"
      "endif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
  if(A_WAYLAND)
    gtest_discover_tests(${name} NO_PRETTY_VALUES
      TEST_PREFIX wayland.
      TEST_LIST ${name}_WAYLAND_TESTS
      PROPERTIES LABELS wayland
      DISCOVERY_TIMEOUT 120)
    set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_wayland_environment.cmake")
    file(WRITE "${environment_file}"
      "if(${name}_WAYLAND_TESTS)\n"
      "  set_tests_properties(\${${name}_WAYLAND_TESTS} PROPERTIES ENVIRONMENT [==[${environment};ZENTRAVO_TEST_DISPLAY=wayland]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
  endif()

  # The whole run takes its environment from the cases' (the script asks ctest for it).
  add_test(NAME ${name}.whole
    COMMAND bash ${PROJECT_SOURCE_DIR}/tools/check_tests_whole.sh ${CMAKE_BINARY_DIR} "^${name}$")
  set_tests_properties(${name}.whole PROPERTIES
    LABELS whole TIMEOUT 1200 ENVIRONMENT "CTEST_COMMAND=${CMAKE_CTEST_COMMAND}")
  if(A_LOCK)
    set_tests_properties(${name}.whole PROPERTIES RESOURCE_LOCK ${A_LOCK})
  endif()
endfunction()

# zentravo_label_targets(<label> <target>...)
#   Notes which targets the tests of a ctest label need built, so that a pass that runs only
#   some labels builds only what they run (zentravo_write_label_targets, tools/test.sh --label).
#   Programs that a test starts are its dependencies (add_dependencies) and come along.
function(zentravo_label_targets label)
  set_property(GLOBAL APPEND PROPERTY ZENTRAVO_LABELS ${label})
  set_property(GLOBAL APPEND PROPERTY ZENTRAVO_LABEL_TARGETS_${label} ${ARGN})
endfunction()

# zentravo_write_label_targets(<file>)
#   Writes one line per label: the label, then the targets its tests need.
function(zentravo_write_label_targets file)
  get_property(labels GLOBAL PROPERTY ZENTRAVO_LABELS)
  list(REMOVE_DUPLICATES labels)
  set(text "")
  foreach(label IN LISTS labels)
    get_property(targets GLOBAL PROPERTY ZENTRAVO_LABEL_TARGETS_${label})
    list(REMOVE_DUPLICATES targets)
    list(JOIN targets " " joined)
    string(APPEND text "${label} ${joined}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
