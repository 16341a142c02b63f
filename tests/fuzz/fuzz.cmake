# libFuzzer targets (clang only; the `fuzz` preset). Each also runs as a
# short ctest over its seeds, so `ctest --preset fuzz` is a smoke run.
set(VANTREL_FUZZ_RUNS 200000 CACHE STRING "Inputs per fuzz target in the ctest smoke run")
# The page-facing parsers, and the parsers of other programs' data (a
# process's stat line, an executable's version resource).
foreach(target bridge_message_fuzz page_url_fuzz stat_line_fuzz version_block_fuzz)
    add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
    if(target MATCHES "^(stat_line|version_block)_fuzz$")
        target_link_libraries(${target} PRIVATE vantrel_readings)
    else()
        target_link_libraries(${target} PRIVATE vantrel_shell_core vantrel_config)
    endif()
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    vantrel_warnings(${target})
    string(REPLACE "_fuzz" "" seeds ${target})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${seeds})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz.${seeds}
        COMMAND ${target} -runs=${VANTREL_FUZZ_RUNS} -max_len=8192
                ${corpus} ${CMAKE_CURRENT_LIST_DIR}/seeds/${seeds})
    set_tests_properties(fuzz.${seeds} PROPERTIES TIMEOUT 600)
endforeach()
