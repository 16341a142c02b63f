# The icons agree with icon.png, and on Windows the resources read back from
# the program's executable.
if(VANTREL_PYTHON3 AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME icons_match_icon_png
             COMMAND ${VANTREL_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/make_icons.py --check)
endif()

if(WIN32 AND TARGET vantrel)
    # Read from vantrel.exe itself, beside which the test sits.
    vantrel_test(resources_readback_tests SOURCES resources/resources_readback_test.cpp LIBS version)
    set_target_properties(resources_readback_tests PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:vantrel>)
    add_dependencies(resources_readback_tests vantrel)
endif()
