#include "watch/readings/system_process_list.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "watch/text/lower_case.hpp"

namespace vantrel {
namespace {

namespace layout = system_process_information;

// The field at `offset`, in the machine's byte order (little-endian, as
// Windows' and every build host's here); the caller has checked that it lies
// in the buffer. Copied, since a hand-made buffer need not be aligned.
template <typename Value>
Value field(std::span<const std::byte> buffer, std::size_t offset) {
    Value value{};
    std::memcpy(&value, buffer.data() + offset, sizeof(value));
    return value;
}

std::optional<std::uint32_t> process_id(std::uint64_t handle_value) {
    if (handle_value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(handle_value);
}

// The image name of the entry at `entry`, lower case; nothing when its
// pointer or length leaves the buffer.
std::optional<std::string> image_name(std::span<const std::byte> buffer, std::uint64_t address,
                                      std::size_t entry, std::vector<char16_t>& units) {
    const auto bytes = field<std::uint16_t>(buffer, entry + layout::IMAGE_NAME_LENGTH);
    const auto pointer = field<std::uint64_t>(buffer, entry + layout::IMAGE_NAME_BUFFER);
    if (bytes == 0) {
        return std::string();
    }
    if (pointer < address || pointer - address > buffer.size() ||
        bytes > buffer.size() - (pointer - address)) {
        return std::nullopt;
    }
    units.resize(bytes / 2);
    if (units.empty()) {
        return std::string();  // a single byte: no whole unit
    }
    std::memcpy(units.data(), buffer.data() + (pointer - address), units.size() * 2);
    return lower_case_name_from_utf16(units.data(), units.size());
}

}  // namespace

std::optional<std::vector<ProcessInfo>> parse_system_process_list(std::span<const std::byte> buffer,
                                                                  std::uint64_t address) {
    std::vector<ProcessInfo> processes;
    std::vector<char16_t> units;
    std::size_t entry = 0;
    for (;;) {
        if (buffer.size() - entry < layout::ENTRY_SIZE) {
            return std::nullopt;
        }
        const std::optional<std::uint32_t> pid =
            process_id(field<std::uint64_t>(buffer, entry + layout::UNIQUE_PROCESS_ID));
        const std::optional<std::uint32_t> parent = process_id(
            field<std::uint64_t>(buffer, entry + layout::INHERITED_FROM_UNIQUE_PROCESS_ID));
        std::optional<std::string> name = image_name(buffer, address, entry, units);
        if (!pid || !parent || !name) {
            return std::nullopt;
        }
        ProcessInfo& process = processes.emplace_back();
        process.pid = *pid;
        // Toolhelp's name for the idle process, which has no image.
        process.name = name->empty() && *pid == 0 ? "[system process]" : std::move(*name);
        process.parent_pid = *parent;
        const auto created = field<std::int64_t>(buffer, entry + layout::CREATE_TIME);
        if (created > 0) {
            process.start_time = static_cast<std::uint64_t>(created);
        }
        // As measure_process: the idle and the system process are never measured.
        if (*pid != 0 && *pid != 4) {
            process.working_set = field<std::uint64_t>(buffer, entry + layout::WORKING_SET_SIZE);
        }
        process.working_set_listed = true;

        const auto next = field<std::uint32_t>(buffer, entry + layout::NEXT_ENTRY_OFFSET);
        if (next == 0) {
            return processes;
        }
        if (next < layout::ENTRY_SIZE || next > buffer.size() - entry) {
            return std::nullopt;
        }
        entry += next;
    }
}

std::optional<std::span<const std::byte>> call_with_growing_buffer(const ProcessListCall& call,
                                                                   std::vector<std::byte>& buffer,
                                                                   std::size_t max_bytes) {
    constexpr int CALLS = 6;
    const std::size_t limit =
        std::min<std::size_t>(max_bytes, std::numeric_limits<std::uint32_t>::max());
    if (buffer.empty()) {
        buffer.resize(std::min(PROCESS_LIST_FIRST_BYTES, limit));
    }
    for (int calls = 0; calls < CALLS; ++calls) {
        std::uint32_t length = 0;
        const std::int32_t status =
            call(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length);
        if (status == STATUS_SUCCESS_VALUE) {
            // The bytes written, where the system says how many.
            const std::size_t written =
                length > 0 && length <= buffer.size() ? length : buffer.size();
            return std::span<const std::byte>(buffer).first(written);
        }
        if (status != STATUS_INFO_LENGTH_MISMATCH_VALUE || buffer.size() >= limit) {
            return std::nullopt;
        }
        // A quarter more than asked, for the processes that start before the
        // next call; at least twice the size, so that a system that does not
        // say what it needs is asked few times.
        const std::size_t asked = std::size_t{length} + length / 4;
        buffer.resize(std::min(limit, std::max(asked, buffer.size() * 2)));
    }
    return std::nullopt;
}

}  // namespace vantrel
