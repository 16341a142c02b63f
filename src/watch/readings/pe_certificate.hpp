#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantrel {

// Bytes of a file or of a block: where they start and how many.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Where a PE file's certificate table (its embedded signatures) lies in the
// file, from `head`, the file's first bytes (the headers lie within its first
// few KiB), and the file's size. The layout is that of "PE Format"
// (Microsoft Learn): the DOS header's e_lfanew, the "PE\0\0" signature, the
// COFF header, the optional header (PE32 or PE32+) and its fifth data
// directory, whose address is a file offset. The file comes from anywhere, so
// every offset and length is checked: nothing when the file is not PE, its
// headers do not lie within `head`, it has no table, or the table does not lie
// within the file or is larger than `largest`.
std::optional<ByteRange> certificate_table(std::span<const std::byte> head, std::uint64_t file_size,
                                           std::uint64_t largest);

// The PKCS #7 SignedData of the table's first entry, as a range within the
// table: a WIN_CERTIFICATE (dwLength, wRevision, wCertificateType, then the
// data) of type WIN_CERT_TYPE_PKCS_SIGNED_DATA. Nothing when the entry's
// length does not fit in the table, or it holds nothing, or another type.
std::optional<ByteRange> first_signed_data(std::span<const std::byte> table);

}  // namespace vantrel
