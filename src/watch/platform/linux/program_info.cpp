#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

#include "watch/platform/linux/package_lists.hpp"
#include "watch/platform/linux/proc_files.hpp"
#include "watch/readings.hpp"
#include "watch/readings/home_path.hpp"

namespace vantrel {
namespace {

// The target of /proc/PID/exe as the kernel writes it, " (deleted)" and all;
// empty when it cannot be read (gone, a kernel thread, another user's).
std::string exe_link_target(std::uint32_t pid) {
    const linux_proc::PidPath relative = linux_proc::pid_path(pid, "exe");
    const std::string path = std::string("/proc/") + relative.text;
    char buffer[4096];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof(buffer));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(buffer)) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The person's home folder: HOME as the shell sets it, else the account's.
std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

constexpr std::string_view DELETED = " (deleted)";

// Never destroyed: its worker may still be building when the process exits.
PackageLists& system_package_lists() {
    static PackageLists* lists = new PackageLists(DPKG_LISTS_FOLDER, merged_usr_folders(""));
    return *lists;
}

}  // namespace

ProgramInfo read_program(std::uint32_t pid) {
    ProgramInfo program;
    // The kernel's " (deleted)" stays: that the file is gone is worth knowing.
    program.path = path_from_home(exe_link_target(pid), home_folder());
    return program;
}

std::string read_executable_path(std::uint32_t pid) {
    std::string path = exe_link_target(pid);
    if (std::string_view(path).ends_with(DELETED)) {
        path.resize(path.size() - DELETED.size());
    }
    return path;
}

ProgramOrigin read_origin(std::uint32_t pid, std::chrono::steady_clock::time_point deadline) {
    const std::string target = exe_link_target(pid);
    // A file deleted since is no longer the one its package lists there.
    if (target.empty() || std::string_view(target).ends_with(DELETED)) {
        return {};
    }
    // The kernel writes the path with every link on it resolved (a program
    // started as /bin/dd is /usr/bin/dd here), so the look-up needs no file
    // system call of its own, which a stalled network mount could hold up.
    std::optional<std::string> package = system_package_lists().package_of(target, deadline);
    if (!package) {
        return unsettled_origin();
    }
    ProgramOrigin origin;
    origin.package = std::move(*package);
    return origin;
}

}  // namespace vantrel
