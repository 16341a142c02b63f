#include "watch/platform/windows/program_info.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "watch/platform/windows/wide_text.hpp"
#include "watch/readings.hpp"
#include "watch/readings/profile_path.hpp"
#include "watch/readings/version_block.hpp"

namespace vantrel {
namespace {

// The longest path Windows knows ("Maximum Path Length Limitation",
// Microsoft Learn), and more than any version resource needs: its root
// node's length is 16 bits.
constexpr std::size_t LONGEST_PATH = 32'768;
constexpr DWORD LARGEST_VERSION_BLOCK = 1 << 20;

// The executable's full Win32 path; empty when it cannot be read.
std::wstring image_path(HANDLE process) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        auto size = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
            path.resize(size);
            return path;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= LONGEST_PATH) {
            return {};
        }
        path.resize(std::min(path.size() * 4, LONGEST_PATH));
    }
}

std::wstring environment_value(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

// The file's version block as GetFileVersionInfoW copies it out (it maps
// the file as data: nothing of it runs); empty when it has none.
std::vector<std::byte> version_block(const std::wstring& path) {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    if (size == 0 || size > LARGEST_VERSION_BLOCK) {
        return {};
    }
    std::vector<std::byte> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return {};
    }
    return block;
}

}  // namespace

std::wstring image_path_of(std::uint32_t pid, OpenProcessFunction open_process) {
    HANDLE process = open_process(READING_ACCESS, FALSE, pid);
    if (process == nullptr || process == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::wstring path = image_path(process);
    CloseHandle(process);
    return path;
}

ProgramInfo read_program_with(std::uint32_t pid, OpenProcessFunction open_process) {
    ProgramInfo program;
    const std::wstring path = image_path_of(pid, open_process);
    if (path.empty()) {
        return program;
    }
    program.path =
        path_from_profile(wide_to_utf8(path), wide_to_utf8(environment_value(L"USERPROFILE")));
    // The block is read by a checked parser of its own rather than through
    // VerQueryValueW, which walks the block by the lengths written in it.
    VersionStrings strings = parse_version_block(version_block(path));
    program.description = std::move(strings.description);
    program.product = std::move(strings.product);
    program.company = std::move(strings.company);
    program.original_name = std::move(strings.original_name);
    return program;
}

ProgramInfo read_program(std::uint32_t pid) {
    return read_program_with(pid, &OpenProcess);
}

}  // namespace vantrel
