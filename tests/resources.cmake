# The icons agree with icon.png, and on Windows the resources read back from
# a built executable.
if(VANTREL_PYTHON3 AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME icons_match_icon_png
             COMMAND ${VANTREL_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/make_icons.py --check)
endif()

if(WIN32)
    # A GUI program that carries the product's resources and nothing else;
    # the read-back test finds it next to itself.
    add_executable(vantrel_resources_check WIN32 resources/resources_check.cpp)
    target_link_libraries(vantrel_resources_check PRIVATE vantrel_windows_resources)
    vantrel_warnings(vantrel_resources_check)

    vantrel_test(resources_readback_tests SOURCES resources/resources_readback_test.cpp LIBS version)
    add_dependencies(resources_readback_tests vantrel_resources_check)
endif()
