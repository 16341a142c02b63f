# Fails unless the end-to-end driver's table of cases and the cases that
# ctest runs are the same names, so that no case is silently left out.
#   cmake -DPYTHON=... -DDRIVER=shell_e2e.py -DEXPECTED=a,b,c -P case_list.cmake
execute_process(COMMAND ${PYTHON} ${DRIVER} --list
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${DRIVER} --list failed (${status}): ${errors}")
endif()
string(STRIP "${listed}" listed)
string(REPLACE "\n" ";" listed "${listed}")
if(NOT listed)
    message(FATAL_ERROR "${DRIVER} --list named no cases")
endif()
string(REPLACE "," ";" expected "${EXPECTED}")

set(no_function ${expected})
list(REMOVE_ITEM no_function ${listed})
set(not_run ${listed})
list(REMOVE_ITEM not_run ${expected})
if(no_function OR not_run)
    message(FATAL_ERROR "cases that ctest runs without a case in the driver: [${no_function}]; "
        "cases in the driver that ctest does not run: [${not_run}]")
endif()
list(LENGTH expected count)
message(STATUS "${count} cases, the same in the driver and in ctest")
