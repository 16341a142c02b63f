# The text rules (UTF-16 and UTF-8 decoding, full lower-casing) belong to the
# system-independent watch. lower_case_table.inc is generated and committed;
# tools/gen_lower_case_table.py says how to regenerate it.
target_sources(vantrel_watch PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/utf16.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lower_case.cpp
)
