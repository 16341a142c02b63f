#include "watch/engine_set.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "watch/text/lower_case.hpp"

namespace vantrel {
namespace {

// One snapshot as a process tree: children found by their parent's pid, and
// start times asked for at most once each.
class ProcessTree {
  public:
    ProcessTree(const std::vector<ProcessInfo>& processes, const Machine& machine)
        : processes_(processes), machine_(machine), start_times_(processes.size()) {
        by_parent_.reserve(processes.size());
        by_pid_.reserve(processes.size());
        for (std::size_t index = 0; index < processes.size(); ++index) {
            by_parent_.emplace_back(processes[index].parent_pid, index);
            by_pid_.emplace_back(processes[index].pid, index);
        }
        std::sort(by_parent_.begin(), by_parent_.end());
        std::sort(by_pid_.begin(), by_pid_.end());
    }

    std::optional<std::size_t> find(std::uint32_t pid) const {
        auto found = std::lower_bound(by_pid_.begin(), by_pid_.end(),
                                      std::pair<std::uint32_t, std::size_t>{pid, 0});
        if (found == by_pid_.end() || found->first != pid) {
            return std::nullopt;
        }
        return found->second;
    }

    // The children of the process at `parent` that started no later than it:
    // a pid that names a gone parent and was given to a newer process hides
    // nothing. Unknown start times link nothing.
    template <class Visit>
    void for_each_child(std::size_t parent, Visit visit) {
        const std::uint32_t pid = processes_[parent].pid;
        auto range = std::equal_range(
            by_parent_.begin(), by_parent_.end(), std::pair<std::uint32_t, std::size_t>{pid, 0},
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto entry = range.first; entry != range.second; ++entry) {
            const std::size_t child = entry->second;
            if (processes_[child].pid == pid) {
                continue;  // the idle process lists itself as its own parent
            }
            const std::optional<std::uint64_t> parent_start = start_time(parent);
            const std::optional<std::uint64_t> child_start = start_time(child);
            if (parent_start && child_start && *parent_start <= *child_start) {
                visit(child);
            }
        }
    }

    std::optional<std::uint64_t> start_time(std::size_t index) {
        const ProcessInfo& process = processes_[index];
        if (process.start_time) {
            return process.start_time;
        }
        auto& known = start_times_[index];
        if (!known.first) {
            known.first = true;
            if (machine_.read_start_time) {
                known.second = machine_.read_start_time(process.pid);
            }
        }
        return known.second;
    }

    const ProcessInfo& at(std::size_t index) const { return processes_[index]; }
    std::size_t size() const { return processes_.size(); }

  private:
    const std::vector<ProcessInfo>& processes_;
    const Machine& machine_;
    std::vector<std::pair<std::uint32_t, std::size_t>> by_parent_;
    std::vector<std::pair<std::uint32_t, std::size_t>> by_pid_;
    // Asked already, and the answer.
    std::vector<std::pair<bool, std::optional<std::uint64_t>>> start_times_;
};

// A path as `rules` compare it: on Windows in lower case, with '\\' alone
// between names.
std::string comparable(std::string_view path, PathRules rules) {
    if (rules == PathRules::posix) {
        return std::string(path);
    }
    std::string folded = to_lower_full(path);
    std::replace(folded.begin(), folded.end(), '/', '\\');
    return folded;
}

char separator(PathRules rules) {
    return rules == PathRules::posix ? '/' : '\\';
}

// The engine's helper rules as compared: folder and file name as
// comparable() writes them.
struct HelperRules {
    std::string folder;
    std::string file_name;
    PathRules paths = PathRules::posix;

    explicit HelperRules(const EngineProcesses& engine)
        : folder(comparable(engine.helper_folder, engine.paths)),
          file_name(comparable(engine.helper_file_name, engine.paths)),
          paths(engine.paths) {
        while (folder.size() > 1 && folder.back() == separator(paths)) {
            folder.pop_back();
        }
    }

    bool any() const { return !folder.empty() || !file_name.empty(); }

    // Whole names only: "/usr/lib/webkit" holds nothing of "/usr/lib/webkit-evil".
    bool match(std::string_view path) const {
        const char between = separator(paths);
        if (!folder.empty() && path.size() > folder.size() + 1 && path.starts_with(folder) &&
            path[folder.size()] == between) {
            return true;
        }
        const std::size_t last = path.rfind(between);
        return !file_name.empty() && last != std::string_view::npos &&
               path.substr(last + 1) == file_name;
    }
};

// Whether the process at `index` runs a program of the helper rules. Its
// executable is read once per process life and name, and kept in `kept`.
bool runs_helper(ProcessTree& tree, std::size_t index, const Machine& machine,
                 const HelperRules& rules, HelperChecks& checks, HelperChecks& kept) {
    const ProcessInfo& process = tree.at(index);
    const ProcessKey key{process.pid, tree.start_time(index)};
    CheckedExecutable checked;
    if (auto found = checks.find(key);
        found != checks.end() && found->second.listed_name == process.name) {
        checked = std::move(found->second);
    } else {
        checked.listed_name = process.name;
        checked.path = comparable(
            machine.read_executable_path ? machine.read_executable_path(process.pid) : "",
            rules.paths);
    }
    return rules.match(kept.insert_or_assign(key, std::move(checked)).first->second.path);
}

}  // namespace

std::unordered_set<std::uint32_t> excluded_processes(const std::vector<ProcessInfo>& processes,
                                                     const Machine& machine, HelperChecks& checks) {
    std::unordered_set<std::uint32_t> excluded;
    const std::optional<std::uint32_t> own =
        machine.own_pid ? std::optional(machine.own_pid()) : std::nullopt;
    if (own) {
        excluded.insert(*own);
    }
    const EngineProcesses engine =
        machine.engine_processes ? machine.engine_processes() : EngineProcesses{};
    const HelperRules rules(engine);
    if (engine.roots.empty() && !rules.any()) {
        checks.clear();
        return excluded;
    }
    ProcessTree tree(processes, machine);

    std::vector<bool> in_engine(tree.size(), false);
    std::vector<std::size_t> pending;
    for (const ProcessKey& root : engine.roots) {
        std::optional<std::size_t> index = tree.find(root.pid);
        // A root that ended left its pid to whoever came next.
        if (!index || in_engine[*index] ||
            (root.start_time && tree.start_time(*index) != root.start_time)) {
            continue;
        }
        in_engine[*index] = true;
        pending.push_back(*index);
    }
    // The own process's descendants that run a helper program are roots too;
    // the others, the person's browser among them, are watched like any program.
    HelperChecks kept;
    if (own && rules.any()) {
        if (std::optional<std::size_t> own_index = tree.find(*own)) {
            std::vector<bool> seen(tree.size(), false);
            std::vector<std::size_t> walk{*own_index};
            seen[*own_index] = true;
            while (!walk.empty()) {
                const std::size_t parent = walk.back();
                walk.pop_back();
                tree.for_each_child(parent, [&](std::size_t child) {
                    if (seen[child] || in_engine[child]) {
                        return;  // a root's descendants are the engine's already
                    }
                    seen[child] = true;
                    if (runs_helper(tree, child, machine, rules, checks, kept)) {
                        in_engine[child] = true;
                        pending.push_back(child);
                    } else {
                        walk.push_back(child);
                    }
                });
            }
        }
    }
    checks = std::move(kept);
    while (!pending.empty()) {
        const std::size_t parent = pending.back();
        pending.pop_back();
        excluded.insert(tree.at(parent).pid);
        tree.for_each_child(parent, [&](std::size_t child) {
            if (!in_engine[child]) {
                in_engine[child] = true;
                pending.push_back(child);
            }
        });
    }
    return excluded;
}

std::string executable_folder(std::string_view path, PathRules rules) {
    const std::string_view separators = rules == PathRules::posix ? "/" : "\\/";
    const std::size_t last = path.find_last_of(separators);
    if (last == std::string_view::npos) {
        return {};
    }
    const std::size_t end = path.find_last_not_of(separators, last);
    return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

}  // namespace vantrel
