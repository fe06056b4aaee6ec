# Cross-compiles for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix). The posix
# thread model gives std::thread and std::mutex; the runtime is linked statically so the programs
# run without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
# The libraries that scripts/build-windows-deps.sh builds from Debian's sources.
if(VARN_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH ${VARN_WINDOWS_DEPS})
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARN_WINDOWS_DEPS)
    # pkg-config answers for Windows libraries only, never for the build machine's.
    set(ENV{PKG_CONFIG_LIBDIR} "${VARN_WINDOWS_DEPS}/lib/pkgconfig:/usr/${mingw_triple}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
