# The machine readings against the bare system calls (Linux: the readings
# that the program uses on this machine).
if(VANTREL_PLATFORM STREQUAL "linux")
    vantrel_bench(readings_bench SOURCES readings_bench.cpp LIBS vantrel_readings)
endif()
