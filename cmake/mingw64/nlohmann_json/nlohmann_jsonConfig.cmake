# nlohmann-json for the cross build. The host package's own target would put
# all of /usr/include on the cross compiler's path; this one offers only the
# nlohmann folder, through a link in the build tree.
set(_vantrel_json_include ${CMAKE_BINARY_DIR}/cross-include/nlohmann-json)
if(NOT EXISTS ${_vantrel_json_include}/nlohmann/json.hpp)
    file(MAKE_DIRECTORY ${_vantrel_json_include})
    file(CREATE_LINK /usr/include/nlohmann ${_vantrel_json_include}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${_vantrel_json_include})
endif()
