# orvel_fuzz_test(<name> SECONDS <s> DICT <file>)
# Called from a fuzz folder's CMakeLists.txt in the main build: when clang and
# its libFuzzer are installed, builds the folder again as its own project with
# clang (the folder's standalone part makes the target <name>) and registers a
# short run with AddressSanitizer and UndefinedBehaviorSanitizer as the test
# <name>, over the committed seeds in corpus/.
function(orvel_fuzz_test name)
    cmake_parse_arguments(ARG "" "SECONDS;DICT" "" ${ARGN})
    option(ORVEL_FUZZ "Build the fuzz targets with clang and run them briefly in the tests" ON)
    if(NOT ORVEL_FUZZ)
        return()
    endif()
    find_program(ORVEL_CLANGXX NAMES clang++-14 clang++)
    if(NOT ORVEL_CLANGXX)
        message(STATUS "clang++ not found: ${name} is not built")
        return()
    endif()
    execute_process(COMMAND ${ORVEL_CLANGXX} -print-resource-dir
        OUTPUT_VARIABLE _resource OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(GLOB _libfuzzer "${_resource}/lib/linux/libclang_rt.fuzzer-*.a")
    if(NOT _libfuzzer)
        message(STATUS "libFuzzer not found (libclang-rt-14-dev): ${name} is not built")
        return()
    endif()

    include(ExternalProject)
    set(_fuzz_build ${CMAKE_CURRENT_BINARY_DIR}/build)
    set(_fuzz_bin ${_fuzz_build}/${name})
    ExternalProject_Add(${name}_project
        SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
        BINARY_DIR ${_fuzz_build}
        CMAKE_GENERATOR ${CMAKE_GENERATOR}
        CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ORVEL_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}
        # One job: the outer build already counts this step as one of its jobs.
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${_fuzz_build} -j 1
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${_fuzz_bin})

    # New inputs go to the build tree; the committed seeds are only read.
    set(_work_corpus ${CMAKE_BINARY_DIR}/testrun/${name}/corpus)
    file(MAKE_DIRECTORY ${_work_corpus})
    add_test(NAME ${name}
        COMMAND ${_fuzz_bin} -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -timeout=10
            -print_final_stats=1 -dict=${ARG_DICT}
            ${_work_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/corpus
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/testrun/${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 180
        ENVIRONMENT "ASAN_OPTIONS=abort_on_error=0:detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
