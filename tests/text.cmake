# The text rules: decoding and full lower-casing.
vantrel_test(text_tests
    SOURCES utf16_test.cpp lower_case_test.cpp
    LIBS vantrel_watch)

# ICU serves only as the reference here; the program itself never links it.
# A cross build has no ICU for its target, so the comparison runs natively.
if(NOT CMAKE_CROSSCOMPILING)
    find_package(ICU COMPONENTS uc)
    if(ICU_FOUND)
        vantrel_test(lower_case_oracle_tests
            SOURCES lower_case_oracle_test.cpp utf_oracle_test.cpp
            LIBS vantrel_watch ICU::uc)
    else()
        message(STATUS "ICU not found: lower_case_oracle_tests are not built")
    endif()

    # The committed table must be what the generator makes of the installed data.
    set(VANTREL_UNICODE_DATA_DIR /usr/share/unicode)
    if(VANTREL_PYTHON3 AND EXISTS ${VANTREL_UNICODE_DATA_DIR}/UnicodeData.txt)
        add_test(NAME lower_case_table_is_current
            COMMAND ${VANTREL_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/gen_lower_case_table.py
                    --data-dir ${VANTREL_UNICODE_DATA_DIR}
                    --check ${PROJECT_SOURCE_DIR}/src/watch/text/lower_case_table.inc)
    endif()
endif()
