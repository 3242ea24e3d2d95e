# Toolchain of the sim build: an ILP32 Linux executable, like the Cortex-M55 in
# pointer and record sizes. The project's own code computes with SSE, so its
# float and double results are IEEE single and double as on the target's FPU.
# That does not hold inside the packaged i386 codec libraries: liblc3 and
# speexdsp are built for x87 and compute in extended precision, so their
# results can differ in the last bits from the same code built for the
# target (the tests compare them with the same host libraries, not with
# target figures). The SBC library computes in integers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ZV_ARCH_FLAGS "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${ZV_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZV_ARCH_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu)
