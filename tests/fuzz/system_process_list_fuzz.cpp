// Feeds arbitrary bytes to the parser of the process list that Windows'
// NtQuerySystemInformation writes, as if the system had written them at
// address 0 (so that the name pointers are offsets, as in the seeds) and at
// their own address.
#include <cstddef>
#include <cstdint>
#include <span>

#include "watch/readings/system_process_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> buffer(reinterpret_cast<const std::byte*>(data), size);
    for (const std::uint64_t address : {std::uint64_t{0}, reinterpret_cast<std::uint64_t>(data)}) {
        if (const auto listed = vantrel::parse_system_process_list(buffer, address)) {
            // Each entry takes its fixed part at least.
            if (listed->empty() ||
                listed->size() > size / vantrel::system_process_information::ENTRY_SIZE) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
