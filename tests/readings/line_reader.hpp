#pragma once

#include <optional>
#include <string>

namespace vantrel::testing {

// The next line of a child's output, without its line end ("\n" or "\r\n");
// nothing once read_byte reports the end of the stream.
template <class ReadByte>
std::optional<std::string> read_line_from(ReadByte read_byte) {
    std::string line;
    char c = 0;
    while (read_byte(c)) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line += c;
    }
    return std::nullopt;
}

// Reads lines until one equals `wanted`; false at the end of the stream.
template <class Child>
bool wait_for_line_of(Child& child, const std::string& wanted) {
    while (std::optional<std::string> seen = child.read_line()) {
        if (*seen == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace vantrel::testing
