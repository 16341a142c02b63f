// Feeds arbitrary bytes, as a whole executable file, to the parsers that find
// its embedded signature: the certificate table, read as the signature check
// reads it (the file's first 4 KiB, its size), and the table's first entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "fuzz_checks.hpp"
#include "watch/readings/pe_certificate.hpp"

namespace {

using vantrel::ByteRange;
using vantrel::fuzz::check;

// As the signature check reads a file.
constexpr std::size_t HEAD_BYTES = 4096;
constexpr std::uint64_t LARGEST_TABLE = 1 << 20;
constexpr std::size_t WIN_CERTIFICATE_HEADER_BYTES = 8;

// The entry's data lies within the table, after the entry's header.
void check_signed_data(std::span<const std::byte> table) {
    if (const std::optional<ByteRange> data = vantrel::first_signed_data(table)) {
        check(data->offset == WIN_CERTIFICATE_HEADER_BYTES && data->size > 0);
        check(data->size <= table.size() - data->offset);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = std::as_bytes(std::span(data, size));
    const auto head = file.first(std::min(size, HEAD_BYTES));
    check_signed_data(file);
    const std::optional<ByteRange> table = vantrel::certificate_table(head, size, LARGEST_TABLE);
    if (!table) {
        return 0;
    }
    // The table lies within the file, past its first byte, no larger than asked.
    check(table->offset > 0 && table->offset <= size && table->size <= size - table->offset);
    check(table->size >= WIN_CERTIFICATE_HEADER_BYTES && table->size <= LARGEST_TABLE);
    // More of the head changes nothing; a file a byte too short, or a limit a
    // byte too small, has no table; a longer file has the same.
    check(vantrel::certificate_table(file, size, LARGEST_TABLE) == table);
    check(!vantrel::certificate_table(head, table->offset + table->size - 1, LARGEST_TABLE));
    check(!vantrel::certificate_table(head, size, table->size - 1));
    check(vantrel::certificate_table(head, UINT64_MAX, LARGEST_TABLE) == table);
    check_signed_data(file.subspan(static_cast<std::size_t>(table->offset),
                                   static_cast<std::size_t>(table->size)));
    return 0;
}
