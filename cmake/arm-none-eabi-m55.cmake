# Toolchain of the target build: the firmware cross-compiled for the
# Cortex-M55 (Armv8.1-M Mainline with the FPU and MVE) with Debian's
# arm-none-eabi GCC and newlib. Thumb code, hard-float calling convention;
# every function and object in its own section so that the image link can
# drop what no image reaches and the size report counts only what is kept.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR cortex-m55)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_AR arm-none-eabi-ar)
set(CMAKE_RANLIB arm-none-eabi-ranlib)
set(CMAKE_SIZE arm-none-eabi-size)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy)

# No start-up code or linker script yet: the compiler checks build a static
# library instead of linking a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ZV_ARCH_FLAGS "-mcpu=cortex-m55 -mthumb -mfloat-abi=hard -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${ZV_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZV_ARCH_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=cortex-m55 -mthumb -mfloat-abi=hard")
set(CMAKE_EXE_LINKER_FLAGS_INIT "--specs=nano.specs --specs=nosys.specs -Wl,--gc-sections")

# Libraries and headers come from the cross toolchain's sysroot only, never
# from the host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/lib/arm-none-eabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config finds the packaged codec libraries of the sim build (i386), whose
# headers alone the target build uses (zv_target_codec_headers in zv.cmake).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")

set(ZV_TARGET ON CACHE BOOL "Cross build for the Cortex-M55 (firmware libraries only)" FORCE)
