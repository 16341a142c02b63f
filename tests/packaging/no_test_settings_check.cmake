# cmake -DPROGRAM=PATH -P: fails when the program holds the name of a test
# setting. A build without VANTREL_TEST_SETTINGS reads none of them and folds
# away even their names (watch/test_settings.hpp), so a shipped program that
# names one was built with the option.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${PROGRAM}")
    message(FATAL_ERROR "no program at ${PROGRAM}")
endif()
file(STRINGS "${PROGRAM}" named REGEX "VANTREL_TEST_[A-Z_]+")
if(named)
    list(LENGTH named count)
    message(FATAL_ERROR "${PROGRAM} names test settings in ${count} strings: ${named}")
endif()
message(STATUS "${PROGRAM} names no test setting")
