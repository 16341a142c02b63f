#include "watch/platform/windows/path_processes.hpp"

#include <set>

#include "watch/platform/windows/program_info.hpp"
#include "watch/platform/windows/start_time.hpp"
#include "watch/readings/consent_store.hpp"
#include "watch/text/utf16.hpp"

namespace vantrel {

std::vector<std::uint32_t> processes_running(const std::vector<std::string>& paths,
                                             const std::vector<ProcessInfo>& listed,
                                             OpenProcessFunction open_process) {
    std::set<std::uint32_t> running;
    for (const std::string& path : paths) {
        std::vector<PathProcess> of_path;
        for (const ProcessInfo& process : listed) {
            if (!consent_path_may_be(path, process.name)) {
                continue;
            }
            const std::wstring image = image_path_of(process.pid, open_process);
            if (!consent_path_names(
                    path,
                    utf16_to_utf8(reinterpret_cast<const char16_t*>(image.data()), image.size()))) {
                continue;
            }
            of_path.push_back({process.pid, process.parent_pid,
                               process.start_time
                                   ? process.start_time
                                   : read_start_time_with(process.pid, open_process)});
        }
        for (const std::uint32_t pid : first_of_each_tree(of_path)) {
            running.insert(pid);
        }
    }
    return {running.begin(), running.end()};
}

}  // namespace vantrel
