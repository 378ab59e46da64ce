# Test helpers shared by every test folder.
#
# talvenne_add_test(NAME <name> COMMAND <cmd...> [SERVICES x11 x11-screen=WxH keyring audio mic-sine=440]
#                   [ENVIRONMENT K=V...] [LABELS ...] [TIMEOUT s] [RESOURCE_LOCK ...])
#   Registers a CTest test; SERVICES starts private desktop services around it (tests/services/run-with).
#   Besides LABELS, a test is labelled with its folder under tests/ (unit, integration, ui, ...).
# talvenne_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [SERVICES ...] [ENVIRONMENT ...]
#                    [LABELS ...] [TIMEOUT s] [NO_MAIN] [CASES])
#   Builds a GoogleTest binary and registers it as one test. NO_MAIN: the sources bring their own
#   main (Qt tests that need an application object). CASES: each of its cases is a test of its own
#   instead (<name>.<Suite>.<Case>, each with the timeout and the services), the cases learned from
#   the binary (--gtest_list_tests, run without the services) after each build, so every case in
#   it runs. The program is also built by the folder's target talvenne_<folder>_tests
#   (talvenne_unit_tests, talvenne_integration_tests, ...).
set(TALVENNE_RUN_WITH ${CMAKE_SOURCE_DIR}/tests/services/run-with)
set(TALVENNE_LIST_CASES ${CMAKE_CURRENT_LIST_DIR}/TalvenneListCases.cmake)
# PNGs and other things a person may want to look at after a run.
set(TALVENNE_TEST_OUTPUT ${CMAKE_BINARY_DIR}/test-output)
file(MAKE_DIRECTORY ${TALVENNE_TEST_OUTPUT})

# What a test runs and its properties, for talvenne_add_test and for the cases of a binary: sets
# <out>_command (the command in the services wrapper), <out>_timeout, and the lists
# <out>_environment, <out>_labels and <out>_locks.
function(_talvenne_test_settings out)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;SERVICES;ENVIRONMENT;LABELS;RESOURCE_LOCK" ${ARGN})
  set(cmd ${T_COMMAND})
  if(T_SERVICES)
    set(flags)
    foreach(service IN LISTS T_SERVICES)
      list(APPEND flags --${service})
    endforeach()
    set(cmd ${TALVENNE_RUN_WITH} ${flags} -- ${cmd})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(TALVENNE_SANITIZE)
    # Sanitized programs run several times slower; the limit is only there to stop a hang.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set(${out}_command ${cmd} PARENT_SCOPE)
  set(${out}_timeout ${T_TIMEOUT} PARENT_SCOPE)
  set(${out}_environment
      "TALVENNE_TEST_OUTPUT=${TALVENNE_TEST_OUTPUT};TALVENNE_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENVIRONMENT}"
      PARENT_SCOPE)
  set(${out}_labels ${TALVENNE_TEST_FOLDER} ${T_LABELS} PARENT_SCOPE)
  set(${out}_locks ${T_RESOURCE_LOCK} PARENT_SCOPE)
endfunction()

function(talvenne_add_test)
  cmake_parse_arguments(T "" "NAME" "" ${ARGN})
  _talvenne_test_settings(test ${T_UNPARSED_ARGUMENTS})
  add_test(NAME ${T_NAME} COMMAND ${test_command})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${test_timeout} ENVIRONMENT "${test_environment}")
  if(test_labels)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${test_labels}")
  endif()
  if(test_locks)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${test_locks}")
  endif()
endfunction()

# Each case of GoogleTest binary <name> a test of its own, the cases learned from the binary after
# each build; the arguments as talvenne_add_test's, less NAME and COMMAND.
function(_talvenne_add_cases name)
  _talvenne_test_settings(test COMMAND $<TARGET_FILE:${name}> ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_BINARY=$<TARGET_FILE:${name}> -D CASES_FILE=${dir}/cases.txt
            -P ${TALVENNE_LIST_CASES}
    COMMENT "Listing the cases of ${name}"
    VERBATIM)
  # Read by CTest each time it runs. Before the first build there is no list: one test that fails
  # says so, with the labels of the cases (so a stage that leaves them out leaves it out too).
  set(command)
  foreach(word IN LISTS test_command)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(properties " TIMEOUT ${test_timeout} ENVIRONMENT [==[${test_environment}]==]")
  if(test_labels)
    string(APPEND properties " LABELS [==[${test_labels}]==]")
  endif()
  if(test_locks)
    string(APPEND properties " RESOURCE_LOCK [==[${test_locks}]==]")
  endif()
  file(GENERATE OUTPUT ${dir}/tests.cmake CONTENT "\
if(EXISTS [==[${dir}/cases.txt]==])
  file(STRINGS [==[${dir}/cases.txt]==] cases)
  foreach(case IN LISTS cases)
    add_test(\"${name}.\${case}\"${command} \"--gtest_filter=\${case}\")
    set_tests_properties(\"${name}.\${case}\" PROPERTIES${properties})
  endforeach()
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
  set_tests_properties([==[${name}_NOT_BUILT]==] PROPERTIES${properties})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${dir}/tests.cmake)
endfunction()

# talvenne_test_program(<target>): a test program built with add_executable of its own joins its
# folder's talvenne_<folder>_tests target (and, in a sanitizer build, keeps the GL driver loaded).
function(talvenne_test_program name)
  if(TALVENNE_TEST_FOLDER)
    set_property(GLOBAL APPEND PROPERTY TALVENNE_TEST_PROGRAMS_${TALVENNE_TEST_FOLDER} ${name})
  endif()
  if(TARGET talvenne_test_keep_gl)
    target_link_libraries(${name} PRIVATE talvenne_test_keep_gl)
  endif()
endfunction()

function(talvenne_add_gtest name)
  cmake_parse_arguments(T "NO_MAIN;CASES" "TIMEOUT" "SOURCES;LIBS;SERVICES;ENVIRONMENT;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # The sanitizer stage leaves the audio-timing tests out (scripts/test-sanitizers): not built there.
  if(NOT (TALVENNE_SANITIZE AND "audio-timing" IN_LIST T_LABELS))
    talvenne_test_program(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} talvenne_test_support GTest::gtest GTest::gmock talvenne_warnings)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE talvenne_gtest_main)
  endif()
  set(forward)
  foreach(key SERVICES ENVIRONMENT LABELS TIMEOUT RESOURCE_LOCK)
    if(T_${key})
      list(APPEND forward ${key} ${T_${key}})
    endif()
  endforeach()
  if(T_CASES)
    # Long cases each as a test of their own: the timeout is per case, and they run side by side.
    _talvenne_add_cases(${name} ${forward})
  else()
    talvenne_add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}> ${forward})
  endif()
endfunction()
