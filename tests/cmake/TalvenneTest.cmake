# Test helpers shared by every test folder.
#
# talvenne_add_test(NAME <name> COMMAND <cmd...> [SERVICES x11 x11-screen=WxH keyring audio mic-sine=440]
#                   [ENVIRONMENT K=V...] [LABELS ...] [TIMEOUT s] [RESOURCE_LOCK ...])
#   Registers a CTest test; SERVICES starts private desktop services around it (tests/services/run-with).
#   Besides LABELS, a test is labelled with its folder under tests/ (unit, integration, ui, ...).
# talvenne_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [SERVICES ...] [ENVIRONMENT ...]
#                    [LABELS ...] [TIMEOUT s])
#   Builds a GoogleTest binary and registers it as one test. NO_MAIN: the sources bring their own
#   main (Qt tests that need an application object). The program is also built by the folder's
#   target talvenne_<folder>_tests (talvenne_unit_tests, talvenne_integration_tests, ...).
set(TALVENNE_RUN_WITH ${CMAKE_SOURCE_DIR}/tests/services/run-with)
# PNGs and other things a person may want to look at after a run.
set(TALVENNE_TEST_OUTPUT ${CMAKE_BINARY_DIR}/test-output)
file(MAKE_DIRECTORY ${TALVENNE_TEST_OUTPUT})

function(talvenne_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;SERVICES;ENVIRONMENT;LABELS;RESOURCE_LOCK" ${ARGN})
  set(cmd ${T_COMMAND})
  if(T_SERVICES)
    set(flags)
    foreach(service IN LISTS T_SERVICES)
      list(APPEND flags --${service})
    endforeach()
    set(cmd ${TALVENNE_RUN_WITH} ${flags} -- ${cmd})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(TALVENNE_SANITIZE)
    # Sanitized programs run several times slower; the limit is only there to stop a hang.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TALVENNE_TEST_OUTPUT=${TALVENNE_TEST_OUTPUT};TALVENNE_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENVIRONMENT}")
  set(labels ${TALVENNE_TEST_FOLDER} ${T_LABELS})
  if(labels)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}")
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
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
  cmake_parse_arguments(T "NO_MAIN" "TIMEOUT" "SOURCES;LIBS;SERVICES;ENVIRONMENT;LABELS;RESOURCE_LOCK;CASES" ${ARGN})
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
  if(NOT T_CASES)
    talvenne_add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}> ${forward})
  endif()
  # Long cases each as a test of their own: the timeout is per case, and they run side by side.
  foreach(case IN LISTS T_CASES)
    talvenne_add_test(NAME ${name}.${case} COMMAND $<TARGET_FILE:${name}> --gtest_filter=${case} ${forward})
  endforeach()
endfunction()
