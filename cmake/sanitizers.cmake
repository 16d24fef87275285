# Instrumented builds, each in a build folder of its own.
#
# TERVALO_SANITIZE: everything under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer, so that the whole suite runs instrumented. Undefined behaviour
# aborts instead of printing and going on, so any report fails the test that triggered it.
#
# TERVALO_FUZZ: the libFuzzer targets of tests/fuzz and nothing else of the suite. libFuzzer
# ships with clang only. The core gets the fuzzer's coverage hooks as well as the sanitizers,
# so the fuzzer is guided by, and checks, the code it reaches there.
option(TERVALO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TERVALO_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)

if(TERVALO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TERVALO_FUZZ needs clang, e.g. CXX=clang++ cmake -DTERVALO_FUZZ=ON ...")
endif()

if(TERVALO_SANITIZE OR TERVALO_FUZZ)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    # After the build type's -O2 -g, so these win, as the sanitizers' own guides advise: at -O2
    # the instrumented code took twice as long to compile, and line tables are all that a
    # report's stack needs.
    add_compile_options(-O1 -g1)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TERVALO_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
