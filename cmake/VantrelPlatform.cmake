# Picks the platform folder for the machine readings: one folder per system,
# chosen here rather than by #ifdef in the sources.
if(WIN32)
    set(VANTREL_PLATFORM windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(VANTREL_PLATFORM linux)
else()
    message(FATAL_ERROR "vantrel: no machine readings for ${CMAKE_SYSTEM_NAME}")
endif()
