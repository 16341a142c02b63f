/*
 * Locates a PE file's embedded signatures from raw bytes alone. certificate_table walks the
 * headers in the file's first bytes through Bytes, a bounds-checked little-endian reader, and
 * returns the file range of the certificate table. The caller reads that range and passes it to
 * first_signed_data. That function checks the first WIN_CERTIFICATE header and returns where its
 * SignedData lies within the table.
 */
#include "watch/readings/pe_certificate.hpp"

namespace vantrel {
namespace {

// Offsets and values of "PE Format" (Microsoft Learn).
constexpr std::size_t E_LFANEW_AT = 0x3C;
constexpr std::size_t COFF_HEADER_BYTES = 20;
constexpr std::size_t OPTIONAL_HEADER_SIZE_AT = 16;  // within the COFF header
constexpr std::uint16_t PE32_MAGIC = 0x10B;
constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20B;
// Within the optional header: NumberOfRvaAndSizes, then the data directories.
constexpr std::size_t PE32_DIRECTORY_COUNT_AT = 92;
constexpr std::size_t PE32_PLUS_DIRECTORY_COUNT_AT = 108;
constexpr std::uint32_t CERTIFICATE_DIRECTORY = 4;
constexpr std::size_t DIRECTORY_BYTES = 8;
// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType.
constexpr std::size_t WIN_CERTIFICATE_HEADER_BYTES = 8;
constexpr std::uint16_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 2;

class Bytes {
  public:
    explicit Bytes(std::span<const std::byte> bytes) : bytes_(bytes) {}

    // Little-endian values; nothing when they do not lie within the bytes.
    std::optional<std::uint32_t> value(std::uint64_t at, std::size_t width) const {
        // at is checked first so that size - at cannot wrap; a read ending exactly at the end of
        // the bytes is allowed.
        if (at > bytes_.size() || bytes_.size() - at < width) {
            return std::nullopt;
        }
        std::uint32_t result = 0;
        for (std::size_t i = 0; i < width; ++i) {
            result |= std::to_integer<std::uint32_t>(bytes_[at + i]) << (8 * i);
        }
        return result;
    }
    std::optional<std::uint32_t> word(std::uint64_t at) const { return value(at, 2); }
    std::optional<std::uint32_t> dword(std::uint64_t at) const { return value(at, 4); }

  private:
    std::span<const std::byte> bytes_;
};

}  // namespace

std::optional<ByteRange> certificate_table(std::span<const std::byte> head, std::uint64_t file_size,
                                           std::uint64_t largest) {
    const Bytes bytes(head);
    // An empty optional compares unequal to any value, so a head shorter than two bytes also gives
    // nothing.
    if (bytes.word(0) != 0x5A4D) {  // "MZ"
        return std::nullopt;
    }
    const std::optional<std::uint32_t> nt = bytes.dword(E_LFANEW_AT);
    if (!nt || bytes.dword(*nt) != 0x00004550) {  // "PE\0\0"
        return std::nullopt;
    }
    // Computed in 64 bits so that a large e_lfanew plus the 4 signature bytes cannot wrap; Bytes
    // then refuses any offset past the head.
    const std::uint64_t coff = std::uint64_t{*nt} + 4;
    const std::uint64_t optional_header = coff + COFF_HEADER_BYTES;
    const std::optional<std::uint32_t> optional_size = bytes.word(coff + OPTIONAL_HEADER_SIZE_AT);
    const std::optional<std::uint32_t> magic = bytes.word(optional_header);
    if (!optional_size || !magic) {
        return std::nullopt;
    }
    std::uint64_t count_at = 0;
    // PE32+ widens several optional-header fields to 64 bits, which moves NumberOfRvaAndSizes 16
    // bytes later, from 92 to 108.
    if (*magic == PE32_MAGIC) {
        count_at = PE32_DIRECTORY_COUNT_AT;
    } else if (*magic == PE32_PLUS_MAGIC) {
        count_at = PE32_PLUS_DIRECTORY_COUNT_AT;
    } else {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> count = bytes.dword(optional_header + count_at);
    // Entry 4 among 8-byte directories after the 4-byte count: 92 + 4 + 32 = 128 in a PE32 header,
    // 144 in a PE32+ one. Bytes 128 to 135 must then lie within the optional-header size that the
    // COFF header gives.
    const std::uint64_t directory_at = count_at + 4 + CERTIFICATE_DIRECTORY * DIRECTORY_BYTES;
    // The directory must be one the header counts and one that lies inside it.
    if (!count || *count <= CERTIFICATE_DIRECTORY ||
        directory_at + DIRECTORY_BYTES > *optional_size) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> offset = bytes.dword(optional_header + directory_at);
    const std::optional<std::uint32_t> size = bytes.dword(optional_header + directory_at + 4);
    // A zero offset means no table, and a size under 8 cannot hold even one WIN_CERTIFICATE
    // header. The offset is compared with file_size before subtracting, so the range check cannot
    // wrap.
    if (!offset || !size || *offset == 0 || *size < WIN_CERTIFICATE_HEADER_BYTES ||
        *size > largest || *offset > file_size || file_size - *offset < *size) {
        return std::nullopt;
    }
    return ByteRange{*offset, *size};
}

std::optional<ByteRange> first_signed_data(std::span<const std::byte> table) {
    const Bytes bytes(table);
    // dwLength counts the 8-byte header too, so a length of 8 or less holds no data; a length of
    // 0x400 gives the range {8, 0x3F8}. wRevision, at offset 4, is not checked.
    const std::optional<std::uint32_t> length = bytes.dword(0);
    const std::optional<std::uint32_t> type = bytes.word(6);
    if (!length || !type || *length <= WIN_CERTIFICATE_HEADER_BYTES || *length > table.size() ||
        *type != WIN_CERT_TYPE_PKCS_SIGNED_DATA) {
        return std::nullopt;
    }
    return ByteRange{WIN_CERTIFICATE_HEADER_BYTES, *length - WIN_CERTIFICATE_HEADER_BYTES};
}

}  // namespace vantrel
