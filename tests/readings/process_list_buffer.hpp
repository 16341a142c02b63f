#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "watch/readings/system_process_list.hpp"

// Hand-made buffers of SYSTEM_PROCESS_INFORMATION entries, for the parser's
// tests and the seeds of its fuzz target.
namespace vantrel::testing {

struct ListedEntry {
    std::uint64_t pid = 0;
    std::uint64_t parent = 0;
    std::u16string name;
    std::int64_t created = 0;
    std::uint64_t working_set = 0;
    std::size_t threads = 0;  // SYSTEM_THREAD_INFORMATION records after the fixed part
};

inline constexpr std::size_t THREAD_BYTES = 80;

template <typename Value>
void poke(std::vector<std::byte>& buffer, std::size_t offset, Value value) {
    std::memcpy(buffer.data() + offset, &value, sizeof(value));
}

// The bytes an entry takes: its fixed part, its threads, then its name,
// rounded up to 8 as the system rounds NextEntryOffset.
inline std::size_t entry_bytes(const ListedEntry& entry) {
    const std::size_t bytes = system_process_information::ENTRY_SIZE +
                              entry.threads * THREAD_BYTES + entry.name.size() * 2;
    return (bytes + 7) / 8 * 8;
}

// The entries laid out as the system lays them out in a buffer at `address`.
inline std::vector<std::byte> lay_out(const std::vector<ListedEntry>& entries,
                                      std::uint64_t address) {
    namespace layout = system_process_information;
    std::vector<std::byte> buffer;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ListedEntry& entry = entries[index];
        const std::size_t at = buffer.size();
        const bool last = index + 1 == entries.size();
        // The last one ends with its name.
        buffer.resize(at + (last ? system_process_information::ENTRY_SIZE +
                                       entry.threads * THREAD_BYTES + entry.name.size() * 2
                                 : entry_bytes(entry)));
        poke<std::uint32_t>(buffer, at + layout::NEXT_ENTRY_OFFSET,
                            last ? 0 : static_cast<std::uint32_t>(entry_bytes(entry)));
        poke<std::uint32_t>(buffer, at + 4, static_cast<std::uint32_t>(entry.threads));
        poke<std::int64_t>(buffer, at + layout::CREATE_TIME, entry.created);
        const std::size_t name_at = at + layout::ENTRY_SIZE + entry.threads * THREAD_BYTES;
        poke<std::uint16_t>(buffer, at + layout::IMAGE_NAME_LENGTH,
                            static_cast<std::uint16_t>(entry.name.size() * 2));
        poke<std::uint16_t>(buffer, at + layout::IMAGE_NAME_LENGTH + 2,
                            static_cast<std::uint16_t>(entry.name.size() * 2));
        poke<std::uint64_t>(buffer, at + layout::IMAGE_NAME_BUFFER,
                            entry.name.empty() ? 0 : address + name_at);
        poke<std::uint64_t>(buffer, at + layout::UNIQUE_PROCESS_ID, entry.pid);
        poke<std::uint64_t>(buffer, at + layout::INHERITED_FROM_UNIQUE_PROCESS_ID, entry.parent);
        poke<std::uint64_t>(buffer, at + layout::WORKING_SET_SIZE, entry.working_set);
        if (!entry.name.empty()) {
            std::memcpy(buffer.data() + name_at, entry.name.data(), entry.name.size() * 2);
        }
    }
    return buffer;
}

}  // namespace vantrel::testing
