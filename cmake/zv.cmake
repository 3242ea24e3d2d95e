# Build helpers shared by every directory.
#
# Firmware code (everything that also goes into the Cortex-M55 images) is built
# with zv_firmware_options: no exceptions, no RTTI, no fast-math and no FP
# contraction, warnings as errors. Host code (the simulated board, tests,
# benchmarks) is built with zv_host_options and may use exceptions.
#
# Two configurations use these helpers: sim (the default) and target, the
# firmware cross-compiled for the Cortex-M55 (ZV_TARGET, set by the toolchain
# file cmake/arm-none-eabi-m55.cmake). In the target configuration every
# firmware library is built and nothing that belongs to the host is:
# zv_sim_subdirectory, zv_add_test and zv_add_bench add nothing there, and
# zv_sim_only drops what a shared CMake file names for the sim build only.

set(ZV_IMAGES cis_acceptor_fw dualmode_media_fw handsfree_fw)

option(ZV_TARGET "Cross build for the Cortex-M55 (firmware libraries only)" OFF)

# The Debian-packaged libraries that firmware calls directly (DESIGN: liblc3,
# the SBC library, speexdsp). Libraries find them with pkg_check_modules.
set(ZV_CODEC_PACKAGES liblc3-dev:i386 libsbc-dev:i386 libspeexdsp-dev:i386)

# zv_target_codec_headers(): no Cortex-M55 build of the packaged codec
# libraries exists here, so the target build sees only their headers: copied
# from the packages into the build tree and put on every include path, so that
# the cross compiler finds them without the host C library's headers beside
# them. pkg_check_modules in a library's CMake file then works unchanged (its
# link names matter to no static library); a device image will need the
# libraries built for the device.
function(zv_target_codec_headers)
  execute_process(COMMAND dpkg-query -L ${ZV_CODEC_PACKAGES}
    OUTPUT_VARIABLE files RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "target: the codec packages ${ZV_CODEC_PACKAGES} are not installed (scripts/setup)")
  endif()
  set(dir ${PROJECT_BINARY_DIR}/codec_headers)
  string(REPLACE "\n" ";" files "${files}")
  foreach(f ${files})
    if(f MATCHES "^/usr/include/(.*)\\.h$" AND NOT IS_DIRECTORY ${f})
      file(RELATIVE_PATH rel /usr/include ${f})
      get_filename_component(sub ${rel} DIRECTORY)
      file(COPY ${f} DESTINATION ${dir}/${sub})
    endif()
  endforeach()
  include_directories(SYSTEM ${dir})
endfunction()

if(ZV_TARGET)
  # Every unit of the target build is firmware, and every header that has a
  # target branch (hw/reg.h, cpu/cpu.h, ...) must take it, also in interface
  # libraries: so the definition is global here, not per target.
  add_compile_definitions(ZV_TARGET=1)
  zv_target_codec_headers()
  # The same commit gives the same image from any checkout: the source and
  # build directories are written as "." and "build" wherever a path reaches
  # the output (__FILE__ in assertions, the debug information).
  # The assembler writes its own debug information and needs the map given.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build
    $<$<COMPILE_LANGUAGE:ASM>:-Wa,--debug-prefix-map=${PROJECT_SOURCE_DIR}=.>)
endif()

# zv_sim_subdirectory(<dir>): a directory of host code (the simulated board,
# tests, benchmarks), added in the sim configuration only.
macro(zv_sim_subdirectory dir)
  if(NOT ZV_TARGET)
    add_subdirectory(${dir})
  endif()
endmacro()

# zv_sim_only(<var> <items>...): sets <var> to the items in the sim
# configuration and to nothing in the target one, e.g. for a firmware
# library's link to a sim-only seam.
function(zv_sim_only var)
  if(ZV_TARGET)
    set(${var} "" PARENT_SCOPE)
  else()
    set(${var} ${ARGN} PARENT_SCOPE)
  endif()
endfunction()

set(ZV_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# zv_target_leave_out_executables(): in the target configuration, every
# executable but the device images (zv_add_image) is left out of the build:
# the others are host programs.
function(zv_target_leave_out_executables)
  if(NOT ZV_TARGET)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      get_target_property(device_image ${t} ZV_DEVICE_IMAGE)
      if(type STREQUAL "EXECUTABLE" AND NOT device_image)
        set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
  endwhile()
endfunction()

function(zv_firmware_options target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE
    ${ZV_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
    -ffp-contract=off -fno-fast-math -fno-strict-aliasing)
  if(NOT ZV_TARGET)
    target_compile_definitions(${target} PRIVATE ZV_SIM=1)
  endif()
endfunction()

function(zv_host_options target)
  target_compile_options(${target} PRIVATE ${ZV_WARNINGS} -ffp-contract=off)
  # GCC 12 at -O2 takes the ranged vector inserts that host code (tests,
  # peers, models) builds its packets with for overruns: false positives of
  # its bounds analysis. In the optimised build those findings stay warnings
  # in host code; firmware keeps every warning an error, and the Debug build
  # with the sanitizers checks the same accesses for real.
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overflow
      -Wno-error=stringop-overread)
  endif()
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
# [ENVIRONMENT VAR=value ...] [BENCH]): one GoogleTest binary; every test case becomes
# its own CTest entry, run in its own process, so the firmware's static state
# starts from reset in each case as it does on a device. PREFIX names the
# entries apart when the same suites are built once per image.
function(zv_add_test name)
  if(ZV_TARGET)
    return()
  endif()
  cmake_parse_arguments(T "BENCH" "PREFIX" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  zv_host_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zv_test_support GTest::gtest GTest::gmock)
  if(T_BENCH)
    # The program also holds benchmark cases (suites named ...Bench,
    # tests/support/scenario_bench.h): label bench, never run with the tests.
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${T_PREFIX}"
      TEST_FILTER "-*Bench.*"
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300 ENVIRONMENT "${T_ENVIRONMENT}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${T_PREFIX}"
      TEST_FILTER "*Bench.*"
      PROPERTIES LABELS bench TIMEOUT 900 ENVIRONMENT "${T_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${T_PREFIX}"
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300 ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# zv_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark binary, label
# bench, never part of the pass/fail run.
function(zv_add_bench name)
  if(ZV_TARGET)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  zv_host_options(${name})
  # bench/support: the frame of benchmarks that run the scheduler.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.05)
  set_tests_properties(${name} PROPERTIES LABELS bench)
endfunction()

# zv_add_image(<image>): the firmware image as a program, starting from the
# start-up objects (its vector table and reset handler). In sim, with the
# board's entry (sim/src/image/image_main.cpp), which builds the board and
# starts the image at its reset handler; on the target, linked by the image's
# memory map (startup/lumtarKx.ld), with a map file beside the image and the
# image's flash contents as <image>.bin (raw, from the first MRAM address) and
# <image>.hex (Intel HEX, with its addresses).
function(zv_add_image image)
  if(ZV_TARGET)
    add_executable(${image} $<TARGET_OBJECTS:zv_startup_${image}>)
    set(script ${PROJECT_SOURCE_DIR}/startup/lumtarKx.ld)
    target_link_options(${image} PRIVATE -nostartfiles -T${script}
      -Wl,-Map=$<TARGET_FILE:${image}>.map)
    set_target_properties(${image} PROPERTIES SUFFIX .elf LINK_DEPENDS ${script} ZV_DEVICE_IMAGE ON)
    add_custom_command(TARGET ${image} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${image}> $<TARGET_FILE_DIR:${image}>/${image}.bin
      COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${image}> $<TARGET_FILE_DIR:${image}>/${image}.hex
      VERBATIM)
  else()
    add_executable(${image} $<TARGET_OBJECTS:zv_startup_${image}> ${PROJECT_SOURCE_DIR}/sim/src/image/image_main.cpp)
    zv_host_options(${image})
    zv_image_definitions(${image} ${image})
    target_link_libraries(${image} PRIVATE zv_sim_image)
  endif()
  target_link_libraries(${image} PRIVATE zv_app_${image})
endfunction()
