# Build helpers shared by every directory.
#
# Firmware code (everything that also goes into the Cortex-M55 images) is built
# with zv_firmware_options: no exceptions, no RTTI, no fast-math and no FP
# contraction, warnings as errors. Host code (the simulated board, tests,
# benchmarks) is built with zv_host_options and may use exceptions.

set(ZV_IMAGES cis_acceptor_fw dualmode_media_fw handsfree_fw)

set(ZV_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

function(zv_firmware_options target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE
    ${ZV_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
    -ffp-contract=off -fno-fast-math -fno-strict-aliasing)
  target_compile_definitions(${target} PRIVATE ZV_SIM=1)
endfunction()

function(zv_host_options target)
  target_compile_options(${target} PRIVATE ${ZV_WARNINGS} -ffp-contract=off)
endfunction()

# zv_image_definitions(<target> <image>): what a per-image build of a library
# sees: ZV_IMAGE_<NAME>=1, ZV_IMAGE_NAME and the image's configuration headers.
function(zv_image_definitions target image)
  string(TOUPPER ${image} up)
  target_compile_definitions(${target} PUBLIC ZV_IMAGE_${up}=1 ZV_IMAGE_NAME="${image}")
  if(EXISTS ${PROJECT_SOURCE_DIR}/examples/${image}/config)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/examples/${image}/config)
  endif()
endfunction()

# zv_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [PREFIX p]
# [ENVIRONMENT VAR=value ...]): one GoogleTest binary; every test case becomes
# its own CTest entry, run in its own process, so the firmware's static state
# starts from reset in each case as it does on a device. PREFIX names the
# entries apart when the same suites are built once per image.
function(zv_add_test name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  zv_host_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zv_test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_PREFIX}"
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300 ENVIRONMENT "${T_ENVIRONMENT}")
endfunction()

# zv_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark binary, label
# bench, never part of the pass/fail run.
function(zv_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  zv_host_options(${name})
  # bench/support: the frame of benchmarks that run the scheduler.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.05)
  set_tests_properties(${name} PROPERTIES LABELS bench)
endfunction()
