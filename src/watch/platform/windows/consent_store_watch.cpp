#include "watch/platform/windows/consent_store_watch.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "watch/readings/consent_store.hpp"

namespace vantrel {
namespace {

constexpr const wchar_t* CONSENT_STORE =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";
// Read every this many calls while a store cannot be watched.
constexpr unsigned READ_EVERY = 5;
// A registry key's name has at most 255 characters; a longer one is skipped.
constexpr DWORD LONGEST_KEY_NAME = 255;
// More programs than any machine has used a microphone with; a bound for a
// store that someone filled.
constexpr DWORD MOST_ENTRIES = 4096;
constexpr DWORD CHANGES = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

// The key above, or empty at the hive's root.
std::wstring parent_of(const std::wstring& path) {
    const std::size_t last = path.find_last_of(L'\\');
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

// One value with room for a REG_QWORD and a little more: a larger one
// (ERROR_MORE_DATA) cannot be a time, and is left out unread.
std::optional<RegistryValue> read_value(HKEY key, const wchar_t* name) {
    std::array<std::uint8_t, 16> buffer{};
    DWORD type = 0;
    auto size = static_cast<DWORD>(buffer.size());
    if (RegQueryValueExW(key, name, nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS ||
        size > buffer.size()) {
        return std::nullopt;
    }
    return RegistryValue{type, {buffer.begin(), buffer.begin() + size}};
}

std::vector<ConsentEntry> read_entries(HKEY hive, const std::wstring& path) {
    std::vector<ConsentEntry> entries;
    HKEY programs = nullptr;
    if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &programs) != ERROR_SUCCESS) {
        return entries;
    }
    for (DWORD index = 0; index < MOST_ENTRIES; ++index) {
        std::array<wchar_t, LONGEST_KEY_NAME + 1> name{};
        auto length = static_cast<DWORD>(name.size());
        const LSTATUS listed = RegEnumKeyExW(programs, index, name.data(), &length, nullptr,
                                             nullptr, nullptr, nullptr);
        if (listed == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (listed != ERROR_SUCCESS || length > LONGEST_KEY_NAME) {
            continue;
        }
        ConsentEntry entry;
        entry.name.assign(reinterpret_cast<const char16_t*>(name.data()), length);
        HKEY program = nullptr;
        if (RegOpenKeyExW(programs, name.data(), 0, KEY_QUERY_VALUE, &program) == ERROR_SUCCESS) {
            entry.last_used_start = read_value(program, L"LastUsedTimeStart");
            entry.last_used_stop = read_value(program, L"LastUsedTimeStop");
            RegCloseKey(program);
        }
        entries.push_back(std::move(entry));
    }
    RegCloseKey(programs);
    return entries;
}

void add_unique(std::vector<std::string>& paths, std::vector<std::string> more) {
    for (std::string& path : more) {
        if (std::none_of(paths.begin(), paths.end(), [&](const std::string& known) {
                return consent_path_names(known, path);
            })) {
            paths.push_back(std::move(path));
        }
    }
}

}  // namespace

std::vector<ConsentStoreRoot> system_consent_stores() {
    return {{HKEY_CURRENT_USER, CONSENT_STORE}, {HKEY_LOCAL_MACHINE, CONSENT_STORE}};
}

ConsentStoreWatch::ConsentStoreWatch(std::vector<ConsentStoreRoot> roots) {
    for (ConsentStoreRoot& root : roots) {
        Watch& watch = watches_.emplace_back();
        watch.root = std::move(root);
        watch.changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
}

ConsentStoreWatch::~ConsentStoreWatch() {
    for (Watch& watch : watches_) {
        if (watch.key != nullptr) {
            RegCloseKey(watch.key);  // ends the notice
        }
        if (watch.changed != nullptr) {
            CloseHandle(watch.changed);
        }
    }
}

void ConsentStoreWatch::arm(Watch& watch) {
    if (watch.key != nullptr) {
        RegCloseKey(watch.key);
        watch.key = nullptr;
    }
    watch.armed = false;
    if (watch.changed == nullptr) {
        return;
    }
    // The store, or while it is missing the nearest key above it, whose
    // subtree the store will be made in.
    std::wstring path = watch.root.path;
    for (int level = 0; level < 3 && !path.empty(); ++level, path = parent_of(path)) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(watch.root.hive, path.c_str(), 0, KEY_NOTIFY, &key) != ERROR_SUCCESS) {
            continue;
        }
        // Thread-agnostic (Windows 8 and later): the notice outlasts the
        // scanning thread that registered it. Without it, the thread's end
        // signals the event, which costs one read and a new notice.
        LSTATUS registered = RegNotifyChangeKeyValue(
            key, TRUE, CHANGES | REG_NOTIFY_THREAD_AGNOSTIC, watch.changed, TRUE);
        if (registered == ERROR_INVALID_PARAMETER) {
            registered = RegNotifyChangeKeyValue(key, TRUE, CHANGES, watch.changed, TRUE);
        }
        if (registered == ERROR_SUCCESS) {
            watch.key = key;
            watch.armed = true;
        } else {
            RegCloseKey(key);
        }
        return;
    }
}

const ConsentStoreWatch::InUse& ConsentStoreWatch::in_use() {
    ++calls_since_read_;
    std::vector<bool> signaled(watches_.size(), false);
    bool changed = false;
    bool unwatched = false;
    for (std::size_t i = 0; i < watches_.size(); ++i) {
        if (!watches_[i].armed) {
            unwatched = true;
        } else if (WaitForSingleObject(watches_[i].changed, 0) == WAIT_OBJECT_0) {
            signaled[i] = true;
            changed = true;
        }
    }
    if (reads_ != 0 && !changed && !(unwatched && calls_since_read_ >= READ_EVERY)) {
        return last_;
    }
    // A notice is good for one change: registered again before the read, so
    // that a change during it is not lost. A notice still pending is left as
    // it is: it tells of the next change.
    for (std::size_t i = 0; i < watches_.size(); ++i) {
        if (!watches_[i].armed || signaled[i]) {
            arm(watches_[i]);
        }
    }
    last_ = read();
    ++reads_;
    calls_since_read_ = 0;
    return last_;
}

std::size_t ConsentStoreWatch::watched() const {
    return static_cast<std::size_t>(
        std::count_if(watches_.begin(), watches_.end(), [](const Watch& w) { return w.armed; }));
}

ConsentStoreWatch::InUse ConsentStoreWatch::read() const {
    InUse in_use;
    for (const Watch& watch : watches_) {
        const std::wstring& store = watch.root.path;
        add_unique(in_use.microphone, consent_paths_in_use(read_entries(
                                          watch.root.hive, store + L"\\microphone\\NonPackaged")));
        add_unique(in_use.webcam, consent_paths_in_use(read_entries(
                                      watch.root.hive, store + L"\\webcam\\NonPackaged")));
    }
    return in_use;
}

}  // namespace vantrel
