/*
 * Lists processes through NtQuerySystemInformation, which is found in ntdll at run time. The
 * listing goes into a buffer kept across calls and grown by call_with_growing_buffer, and
 * parse_system_process_list reads it by fixed offsets. When the function is missing or the listing
 * fails, snapshot_processes falls back to Toolhelp and logs that only once. One mutex guards both
 * the buffer and that flag, so listings from different threads run one at a time.
 * release_held_readings frees the buffer between uses.
 */
#include "watch/readings/system_process_list.hpp"

#include <cstddef>
#include <mutex>
#include <string>

#include "watch/diagnostics.hpp"
#include "watch/platform/windows/process_lists.hpp"
#include "watch/readings.hpp"

namespace vantrel {
namespace {

namespace layout = system_process_information;
// The parser works from the layout constants rather than the structure. Each assertion stops the
// build if the header's structure puts a field elsewhere.
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, NextEntryOffset) == layout::NEXT_ENTRY_OFFSET);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, CreateTime) == layout::CREATE_TIME);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) + offsetof(UNICODE_STRING, Length) ==
              layout::IMAGE_NAME_LENGTH);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) + offsetof(UNICODE_STRING, Buffer) ==
              layout::IMAGE_NAME_BUFFER);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == layout::UNIQUE_PROCESS_ID);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, InheritedFromUniqueProcessId) ==
              layout::INHERITED_FROM_UNIQUE_PROCESS_ID);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, VirtualMemoryCounters) +
                  offsetof(VM_COUNTERS, WorkingSetSize) ==
              layout::WORKING_SET_SIZE);
static_assert(sizeof(SYSTEM_PROCESS_INFORMATION) == layout::ENTRY_SIZE);
// Ties the named status, which asks for a larger buffer, to its NTSTATUS value.
static_assert(STATUS_INFO_LENGTH_MISMATCH_VALUE == static_cast<std::int32_t>(0xC0000004L));

// The buffer the system fills, kept between listings: any thread may list.
struct KeptBuffer {
    std::mutex mutex;
    std::vector<std::byte> bytes;
    // Set once the fallback has been logged, so later failures stay quiet.
    bool fallback_logged = false;
};

KeptBuffer& kept_buffer() {
    // Never destroyed: the process ends with threads cut off wherever they are.
    static KeptBuffer* buffer = new KeptBuffer;
    return *buffer;
}

}  // namespace

NtQuerySystemInformationFunction nt_query_system_information() {
    // Found at run time rather than linked: "This function has no associated
    // import library" ("NtQuerySystemInformation function", Microsoft Learn),
    // and the page warns that it may change, hence the fallback.
    static const NtQuerySystemInformationFunction function = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const FARPROC found =
            ntdll != nullptr ? GetProcAddress(ntdll, "NtQuerySystemInformation") : nullptr;
        // Through void (*)(), which GCC lets convert to any function type.
        return reinterpret_cast<NtQuerySystemInformationFunction>(
            reinterpret_cast<void (*)()>(found));
    }();
    return function;
}

std::optional<std::vector<ProcessInfo>> list_system_processes_with(
    NtQuerySystemInformationFunction query) {
    // Null when ntdll could not be found or does not export the function.
    if (query == nullptr) {
        return std::nullopt;
    }
    KeptBuffer& kept = kept_buffer();
    // Held through the call and the parse, because the filled span points into kept.bytes, which
    // the next listing may grow.
    std::lock_guard lock(kept.mutex);
    const auto call = [query](void* data, std::uint32_t size, std::uint32_t& length) {
        ULONG written = 0;
        const NTSTATUS status = query(SystemProcessInformation, data, size, &written);
        length = written;
        return static_cast<std::int32_t>(status);
    };
    const std::optional<std::span<const std::byte>> filled =
        call_with_growing_buffer(call, kept.bytes);
    if (!filled) {
        return std::nullopt;
    }
    return parse_system_process_list(*filled, reinterpret_cast<std::uintptr_t>(filled->data()));
}

std::vector<ProcessInfo> snapshot_processes_with(NtQuerySystemInformationFunction query) {
    if (std::optional<std::vector<ProcessInfo>> listed = list_system_processes_with(query)) {
        return std::move(*listed);
    }
    KeptBuffer& kept = kept_buffer();
    {
        std::lock_guard lock(kept.mutex);
        // Only the first failure is logged. Every failure still falls back to Toolhelp.
        if (!kept.fallback_logged) {
            kept.fallback_logged = true;
            write_line(
                "[Readings] NtQuerySystemInformation gave no process list: the processes are "
                "listed by Toolhelp and opened one by one");
        }
    }
    return toolhelp_snapshot();
}

std::vector<ProcessInfo> snapshot_processes() {
    return snapshot_processes_with(nt_query_system_information());
}

void release_held_readings() {
    KeptBuffer& kept = kept_buffer();
    std::lock_guard lock(kept.mutex);
    // Assigning a new vector gives back the storage, which clear() would keep. The next listing
    // grows the buffer again from empty.
    kept.bytes = std::vector<std::byte>();
}

}  // namespace vantrel
