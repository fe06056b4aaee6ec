# The fuzz build's compiler checks and instrumentation, for the whole of that build tree:
# AddressSanitizer and UndefinedBehaviorSanitizer everywhere; libFuzzer's coverage on the
# libraries under test (see VARN_FUZZ_INSTRUMENTED below) and its driver on the fuzz targets.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "The fuzz build needs clang 16 or newer (libFuzzer and C++23).")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    # libstdc++ 12 shows std::expected only to compilers that announce C++20 concepts in full;
    # clang announces them from 19 on but already implements what std::expected uses.
    add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
set(VARN_FUZZ_INSTRUMENTED varn_base varn_platform varn_zip varn_service varn_plugins varn_app varn_shell_common)
