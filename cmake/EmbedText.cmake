# Writes a C++ source that returns the bytes of a text file as a string_view:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DHEADER=<include> -DFUNCTION=<qualified name>
#         -P EmbedText.cmake
# Run at build time, so an edit of the text file rebuilds the program.
file(READ "${INPUT}" text)
set(delimiter "vantrel_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds the raw string's end marker")
endif()
string(LENGTH "${text}" length)
# MSVC takes string literals of at most 16380 bytes.
if(length GREATER 16000)
    message(FATAL_ERROR "${INPUT} is too large to embed as one literal (${length} bytes)")
endif()
string(REGEX REPLACE "::[^:]*$" "" namespace "${FUNCTION}")
string(REGEX REPLACE "^.*::" "" name "${FUNCTION}")
file(WRITE "${OUTPUT}.new"
    "// Made at build time from ${INPUT}; do not edit.\n"
    "#include \"${HEADER}\"\n\n"
    "namespace ${namespace} {\n\n"
    "std::string_view ${name}() {\n"
    "    return R\"${delimiter}(${text})${delimiter}\";\n"
    "}\n\n"
    "}  // namespace ${namespace}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
