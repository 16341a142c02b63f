#pragma once

// The privacy settings' record of which desktop programs use the microphone
// and the camera (Windows' consent store), parsed apart from reading it. The
// store is undocumented: what it says is read as it is observed, and anything
// else in it is skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// REG_QWORD, the type of the store's times (FILETIME as a 64-bit number).
inline constexpr std::uint32_t REGISTRY_QWORD = 11;

// One registry value as a reading copied it: its type and at most the bytes
// that the reading had room for.
struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

// One program's entry under ...\ConsentStore\<capability>\NonPackaged: the
// subkey's name (the executable's path with '#' for each '\') and its two
// values, absent where they could not be read.
struct ConsentEntry {
    std::u16string name;
    std::optional<RegistryValue> last_used_start;  // LastUsedTimeStart
    std::optional<RegistryValue> last_used_stop;   // LastUsedTimeStop
};

// The paths of the entries that say "in use now": a LastUsedTimeStart that
// is not 0 and a LastUsedTimeStop of 0, each a REG_QWORD of exactly 8 bytes.
// The name is read with '\' for each '#', UTF-8. Skipped: any other type or
// size, an empty name, a name with a NUL in it or longer than a Windows path
// can be. In the entries' order.
std::vector<std::string> consent_paths_in_use(const std::vector<ConsentEntry>& entries);

// Whether a path from the store names this executable (the full Win32 path of
// a running process): compared as Windows compares file names, without regard
// to case, beyond ASCII too; and with '#' and '\' alike, since the store
// writes each '\' as '#' and a file name may hold a '#' of its own.
bool consent_path_names(std::string_view consent_path, std::string_view image_path);

// Whether a process the listing names so (its executable's file name, lower
// case, as snapshot_processes gives it) may run the path: its last component,
// compared the same way. The cheap test before the process's path is read.
bool consent_path_may_be(std::string_view consent_path, std::string_view process_name);

// A running process whose executable is one path from the store.
struct PathProcess {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::optional<std::uint64_t> start_time;  // nothing when unknown
};

// Of the processes that run one path, those whose parent is not one of them:
// a program of many processes of one executable (a browser, an Electron
// program) is one entry, its first process. A parent counts only if it
// started no later than its child, both times known.
std::vector<std::uint32_t> first_of_each_tree(const std::vector<PathProcess>& processes);

}  // namespace vantrel
