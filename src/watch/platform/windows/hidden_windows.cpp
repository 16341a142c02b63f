#include "watch/platform/windows/hidden_windows.hpp"

#include <algorithm>

#include "watch/readings.hpp"

namespace vantrel {
namespace {

struct Search {
    WindowAffinityFunction affinity_of;
    DWORD own_pid;
    std::vector<std::uint32_t> owners;
};

BOOL CALLBACK visit_window(HWND window, LPARAM search_address) {
    Search& search = *reinterpret_cast<Search*>(search_address);
    // Both WDA_MONITOR (shown black in a capture) and WDA_EXCLUDEFROMCAPTURE
    // (left out) hide the window; a failed query counts as not hidden. The
    // affinity is asked first: Wine answers it without a round trip to its
    // server, where the visibility and the owner of another process's window
    // take one each (bench/windows_readings_bench.cpp).
    DWORD affinity = 0;
    if (!search.affinity_of(window, &affinity) || affinity == 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    DWORD pid = 0;
    if (GetWindowThreadProcessId(window, &pid) == 0 || pid == search.own_pid) {
        return TRUE;
    }
    if (std::find(search.owners.begin(), search.owners.end(), pid) == search.owners.end()) {
        search.owners.push_back(pid);
    }
    return TRUE;
}

}  // namespace

std::vector<std::uint32_t> list_hidden_from_capture_with(WindowAffinityFunction affinity_of) {
    Search search{affinity_of, GetCurrentProcessId(), {}};
    // A failed enumeration keeps what it found before failing.
    EnumWindows(&visit_window, reinterpret_cast<LPARAM>(&search));
    return std::move(search.owners);
}

std::vector<std::uint32_t> list_hidden_from_capture() {
    return list_hidden_from_capture_with(&GetWindowDisplayAffinity);
}

}  // namespace vantrel
