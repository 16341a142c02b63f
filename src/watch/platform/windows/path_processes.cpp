/*
 * Finds the processes whose executable is at one of the consented paths, and holds handles to them
 * so later calls can tell which still run without listing and matching again. processes_running
 * does the matching against a given listing. RunningPathProcesses::running calls it only when the
 * read number changes or, while some path has no process, at every MATCH_AGAIN_EVERY calls, and
 * then holds a handle per matched pid. On every call, each held handle is checked and closed once
 * its process has ended.
 */
#include "watch/platform/windows/path_processes.hpp"

#include <set>

#include "watch/platform/windows/program_info.hpp"
#include "watch/platform/windows/start_time.hpp"
#include "watch/platform/windows/wide_text.hpp"
#include "watch/readings/consent_store.hpp"

namespace vantrel {
namespace {

// While a path in use has no process: matched again at every this many calls.
constexpr unsigned MATCH_AGAIN_EVERY = 5;

// A wait where the handle may wait, its exit code where it may not.
bool still_running(HANDLE process) {
    // A zero timeout only polls, and WAIT_TIMEOUT means not yet signalled. WAIT_FAILED, as on a
    // handle without SYNCHRONIZE, falls back to the exit code.
    const DWORD waited = WaitForSingleObject(process, 0);
    if (waited != WAIT_FAILED) {
        return waited == WAIT_TIMEOUT;
    }
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

}  // namespace

std::vector<std::uint32_t> processes_running(const std::vector<std::string>& paths,
                                             const std::vector<ProcessInfo>& listed,
                                             OpenProcessFunction open_process) {
    std::set<std::uint32_t> running;
    for (const std::string& path : paths) {
        std::vector<PathProcess> of_path;
        for (const ProcessInfo& process : listed) {
            // The cheap name check comes first, so only processes whose name fits the path are
            // opened.
            if (!consent_path_may_be(path, process.name)) {
                continue;
            }
            const std::wstring image = image_path_of(process.pid, open_process);
            if (!consent_path_names(path, wide_to_utf8(image))) {
                continue;
            }
            // A listing without a start time has it read through open_process; pid, parent and
            // start time go to first_of_each_tree, which picks one pid per tree.
            of_path.push_back({process.pid, process.parent_pid,
                               process.start_time
                                   ? process.start_time
                                   : read_start_time_with(process.pid, open_process)});
        }
        for (const std::uint32_t pid : first_of_each_tree(of_path)) {
            running.insert(pid);
        }
    }
    // The set makes the result ascending and drops a pid that was found for two paths.
    return {running.begin(), running.end()};
}

RunningPathProcesses::~RunningPathProcesses() {
    let_go();
}

void RunningPathProcesses::let_go() {
    for (const auto& [pid, process] : held_) {
        CloseHandle(process);
    }
    held_.clear();
}

std::vector<std::uint32_t> RunningPathProcesses::running(
    const std::vector<std::string>& paths, std::uint64_t read,
    const std::function<std::vector<ProcessInfo>()>& list) {
    ++calls_since_match_;
    const bool read_again = matched_read_ != read;
    // For example, with an unchanged read and a path that had no process, the four calls after a
    // match only poll handles; the fifth raises calls_since_match_ to 5 and matches again. The
    // first call always matches, since matched_read_ starts empty.
    if (read_again || (path_without_process_ && calls_since_match_ >= MATCH_AGAIN_EVERY)) {
        let_go();
        matched_read_ = read;
        calls_since_match_ = 0;
        path_without_process_ = false;
        // With no paths, no listing is taken, and since every handle was let go the result is
        // empty.
        const std::vector<ProcessInfo> listed = paths.empty() ? std::vector<ProcessInfo>() : list();
        for (const std::string& path : paths) {
            // Each path is matched on its own, so an empty result shows that this path has no
            // process.
            const std::vector<std::uint32_t> of_path =
                processes_running({path}, listed, &OpenProcess);
            path_without_process_ = path_without_process_ || of_path.empty();
            for (const std::uint32_t pid : of_path) {
                // Held, the pid cannot be given to another process. One
                // reused in the moment since the match is not worth a second
                // read.
                HANDLE process = OpenProcess(SYNCHRONIZE | READING_ACCESS, FALSE, pid);
                if (process == nullptr) {
                    process = OpenProcess(READING_ACCESS, FALSE, pid);
                }
                // A pid that cannot be opened is not held, so it is not reported until the next
                // match.
                if (process != nullptr) {
                    held_.emplace_back(pid, process);
                }
            }
        }
    }
    std::set<std::uint32_t> pids;
    // Runs after a match as well: ended processes have their handles closed and are removed, and
    // the pids that remain are the result.
    std::erase_if(held_, [&](const std::pair<std::uint32_t, HANDLE>& held) {
        if (still_running(held.second)) {
            pids.insert(held.first);
            return false;
        }
        CloseHandle(held.second);
        path_without_process_ = true;  // its path may have no process now
        return true;
    });
    return {pids.begin(), pids.end()};
}

}  // namespace vantrel
