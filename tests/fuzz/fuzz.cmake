# libFuzzer targets (clang only; the `fuzz` preset). Each also runs as a
# short ctest over its seeds, so `ctest --preset fuzz` is a smoke run.
set(VANTREL_FUZZ_RUNS 200000 CACHE STRING "Inputs per fuzz target in the ctest smoke run")
function(vantrel_fuzz_target target)
    add_executable(${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${target}.cpp)
    target_link_libraries(${target} PRIVATE ${ARGN})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    vantrel_warnings(${target})
    string(REPLACE "_fuzz" "" seeds ${target})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${seeds})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz.${seeds}
        COMMAND ${target} -runs=${VANTREL_FUZZ_RUNS} -max_len=8192
                ${corpus} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/seeds/${seeds})
    set_tests_properties(fuzz.${seeds} PROPERTIES TIMEOUT 600)
endfunction()
vantrel_fuzz_target(bridge_message_fuzz vantrel_shell_core vantrel_config)
vantrel_fuzz_target(page_url_fuzz vantrel_shell_core vantrel_config)
# The parsers of other programs' data, each parsed on every system: a
# process's stat line and statm, the kernel's loadavg, an executable's version
# resource and certificate table, the process list of the Windows build's one
# call, the consent store's entries, dpkg's file lists, and what a sound
# server and its clients say.
vantrel_fuzz_target(stat_line_fuzz vantrel_readings)
vantrel_fuzz_target(version_block_fuzz vantrel_readings)
vantrel_fuzz_target(system_process_list_fuzz vantrel_readings)
vantrel_fuzz_target(statm_loadavg_fuzz vantrel_readings)
vantrel_fuzz_target(pe_certificate_fuzz vantrel_readings)
vantrel_fuzz_target(consent_store_fuzz vantrel_readings)
vantrel_fuzz_target(package_list_fuzz vantrel_readings)
vantrel_fuzz_target(audio_claims_fuzz vantrel_readings)
# The kernel's sock_diag replies, whose parser is the Linux reading's own.
if(VANTREL_PLATFORM STREQUAL "linux")
    vantrel_fuzz_target(unix_diag_fuzz vantrel_readings)
endif()
