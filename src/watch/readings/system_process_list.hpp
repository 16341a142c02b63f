#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "watch/process_info.hpp"

namespace vantrel {

// The process list that Windows' NtQuerySystemInformation(SystemProcess-
// Information) writes: one call gives every process's pid, parent, image
// name, creation time and working set, without opening any process. Parsed
// here from bytes, apart from the call, so that every build tests it.

// SYSTEM_PROCESS_INFORMATION as 64-bit Windows lays it out (the structure of
// Microsoft's winternl.h page; the Windows build checks these offsets
// against mingw's winternl.h). The entries follow one another in the buffer,
// each NextEntryOffset bytes after the one before (0 for the last), each
// followed by its threads; ImageName.Buffer points into the same buffer.
namespace system_process_information {
inline constexpr std::size_t NEXT_ENTRY_OFFSET = 0;   // ULONG
inline constexpr std::size_t CREATE_TIME = 32;        // LARGE_INTEGER: FILETIME units
inline constexpr std::size_t IMAGE_NAME_LENGTH = 56;  // USHORT: bytes, without a NUL
inline constexpr std::size_t IMAGE_NAME_BUFFER = 64;  // PWSTR
inline constexpr std::size_t UNIQUE_PROCESS_ID = 80;  // HANDLE
inline constexpr std::size_t INHERITED_FROM_UNIQUE_PROCESS_ID = 88;  // HANDLE
inline constexpr std::size_t WORKING_SET_SIZE = 144;                 // SIZE_T: bytes
inline constexpr std::size_t ENTRY_SIZE = 256;  // the fixed part, without the threads
}  // namespace system_process_information

// The processes of a filled buffer, in its order, each with its parent,
// start time (nothing where the system gives none: the idle process) and
// working set (nothing for the idle and the system process, pids 0 and 4,
// which the watch never measures). Names are lower-cased like Toolhelp's
// (the idle process, which has none, is "[system process]" as there).
// `address` is where the buffer lay when the system filled it, for the name
// pointers. Every offset, length and pointer is checked against the buffer:
// nothing when one leaves it, when entries overlap or run backwards, or when
// an id does not fit in 32 bits. A list cut short is refused whole rather
// than read in part, since a process left out would look ended.
std::optional<std::vector<ProcessInfo>> parse_system_process_list(std::span<const std::byte> buffer,
                                                                  std::uint64_t address);

// The NTSTATUS values that the call's caller tells apart.
inline constexpr std::int32_t STATUS_SUCCESS_VALUE = 0;
inline constexpr std::int32_t STATUS_INFO_LENGTH_MISMATCH_VALUE =
    static_cast<std::int32_t>(0xC0000004u);

// One call of the system: fills at most `size` bytes at `data`, sets
// `length` to the bytes written or, when they do not fit, to those it needs
// now; returns the NTSTATUS.
using ProcessListCall =
    std::function<std::int32_t(void* data, std::uint32_t size, std::uint32_t& length)>;

// The buffer's first size, and the most it may grow to.
inline constexpr std::size_t PROCESS_LIST_FIRST_BYTES = 512 * 1024;
inline constexpr std::size_t PROCESS_LIST_MAX_BYTES = 64 * 1024 * 1024;

// Calls until `buffer` holds the whole list, growing it on
// STATUS_INFO_LENGTH_MISMATCH past what the system said it needs (processes
// start between two calls), to at most `max_bytes` and for a few calls at
// most. The buffer is kept by the caller for the next time. Returns the bytes
// written, or nothing when the call fails otherwise or the list does not fit.
std::optional<std::span<const std::byte>> call_with_growing_buffer(
    const ProcessListCall& call, std::vector<std::byte>& buffer,
    std::size_t max_bytes = PROCESS_LIST_MAX_BYTES);

}  // namespace vantrel
