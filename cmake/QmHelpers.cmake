# Warnings as errors on our own code only; third-party headers come in as SYSTEM.
function(qm_warnings target)
  # -Wshadow=local is GCC's spelling; clang (the fuzz build) knows only its own shadow options.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
endfunction()

# qm_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [OWN_MAIN] [RESOURCE_LOCK lock])
# One GoogleTest executable registered with ctest; discovered per case. OWN_MAIN: the sources
# bring their own main() (Qt tests create the application object there). RESOURCE_LOCK: cases
# that must not run beside others holding the same lock.
function(qm_add_test)
  cmake_parse_arguments(T "OWN_MAIN" "NAME;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${T_NAME} ${T_SOURCES})
  qm_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE QM_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(T_LOCK)
  if(T_RESOURCE_LOCK)
    set(T_LOCK RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${T_LOCK} TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()
