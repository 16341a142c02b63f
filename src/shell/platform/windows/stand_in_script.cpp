#include "shell/platform/windows/stand_in_script.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace vantrel::shell::platform::stand_in {

std::wstring environment_value(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        // A result shorter than the buffer is the value's length; otherwise it is the size the
        // value needs, null included. For example, a 300-character value in a 260-character buffer
        // returns 301, and the second call returns 300. An unset variable returns 0, which gives
        // an empty string.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

std::vector<std::string> lines_of(const std::wstring& path) {
    std::vector<std::string> lines;
    FILE* file = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return lines;
    }
    std::string line;
    // Lines end at "\n" and every "\r" is dropped; empty lines in the middle are kept, and a last
    // line with no line end is kept only if it is not empty.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    std::fclose(file);
    return lines;
}

std::vector<std::string> next_engine_steps(const std::wstring& script) {
    // The count is per script path and lasts for the whole process: the third engine made from one
    // script gets the block after the second "next-engine" line, and engines beyond the last block
    // get no steps.
    static std::map<std::wstring, int> engines_created;
    const int wanted = engines_created[script]++;
    std::vector<std::string> steps;
    int block = 0;
    for (std::string& line : lines_of(script)) {
        if (line == "next-engine") {
            ++block;
        } else if (block == wanted) {
            steps.push_back(std::move(line));
        }
    }
    return steps;
}

std::string take_word(std::string& text) {
    const std::size_t space = text.find(' ');
    std::string word = text.substr(0, space);
    // Without a space the whole text is the word and nothing is left: "wait" gives "wait" and "".
    text = space == std::string::npos ? std::string() : text.substr(space + 1);
    return word;
}

NavigationError navigation_error(const std::string& name) {
    if (name == "cancelled")
        return NavigationError::cancelled;
    if (name == "aborted")
        return NavigationError::aborted;
    if (name == "no-connection")
        return NavigationError::no_connection;
    if (name == "certificate")
        return NavigationError::certificate;
    if (name == "invalid-response")
        return NavigationError::invalid_response;
    return NavigationError::other;
}

PermissionKind permission_kind(const std::string& name) {
    if (name == "camera")
        return PermissionKind::camera;
    if (name == "microphone")
        return PermissionKind::microphone;
    if (name == "display-capture")
        return PermissionKind::display_capture;
    return PermissionKind::other;
}

unsigned long number_of(const std::string& text) {
    // Parsing stops at the first non-digit, and text that does not start with a number reads as 0.
    return std::strtoul(text.c_str(), nullptr, 10);
}

std::string one_line(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c != '\r') {
            line += c == '\n' ? ' ' : c;
        }
    }
    return line;
}

}  // namespace vantrel::shell::platform::stand_in
