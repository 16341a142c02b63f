// Finding a PE file's embedded signature in its headers, and naming the codes
// of WinVerifyTrust: fixtures written here, checked on every system.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/program_origin.hpp"
#include "watch/readings/pe_certificate.hpp"
#include "watch/readings/signature_codes.hpp"

namespace vantrel {
namespace {

// The file length that the table's end is checked against; table_ends_the_file and past_the_end
// sit one byte either side of it.
constexpr std::uint64_t FILE_SIZE = 4'000'000;
// The largest certificate table accepted; larger_than_allowed asks for one byte more.
constexpr std::uint64_t LARGEST = 1 << 20;
// Where the fixtures put the PE signature; the 4-byte field at 0x3C of the DOS header points here.
constexpr std::size_t NT = 0x80;
// The optional header follows the 4-byte signature and the 20-byte COFF file header.
constexpr std::size_t OPTIONAL = NT + 24;

// Writes a little-endian value.
void put(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
    // Lowest byte first. The cast keeps the low 8 bits of each shift, so a width under 4 drops the
    // value's higher bytes.
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
    }
}

// The headers of a PE file: PE32+ unless `pe32`, its certificate table at
// `offset` with `size` bytes, `directories` data directories in an optional
// header of `optional_size` bytes.
struct Headers {
    bool pe32 = false;
    // The defaults make the good case: a 1,500-byte table at 90,000, well inside FILE_SIZE.
    std::uint32_t offset = 90'000;
    std::uint32_t size = 1'500;
    // The certificate table is directory 4, so a count of 4 or fewer leaves it out, as
    // four_directories_only expects.
    std::uint32_t directories = 16;
    // 240 bytes fit PE32+ with 16 directories. Directory 4 ends at 108 + 4 + 5 × 8 = 152, so the
    // 150 of optional_header_too_short falls short.
    std::uint16_t optional_size = 240;

    std::vector<std::byte> bytes() const {
        // 1024 bytes stand for the start of the file; everything not written stays zero.
        std::vector<std::byte> head(1024);
        put(head, 0, 0x5A4D, 2);
        put(head, 0x3C, NT, 4);
        put(head, NT, 0x00004550, 4);
        // SizeOfOptionalHeader sits 16 bytes into the COFF file header, which follows the 4-byte
        // signature.
        put(head, NT + 4 + 16, optional_size, 2);
        put(head, OPTIONAL, pe32 ? 0x10B : 0x20B, 2);
        // The directory count is 92 bytes into a PE32 optional header and 108 into a PE32+ one;
        // the directories follow it.
        const std::size_t count_at = OPTIONAL + (pe32 ? 92 : 108);
        put(head, count_at, directories, 4);
        // Each directory is an 8-byte pair of offset and size, so directory 4 begins 4 × 8 bytes
        // past the count's end.
        put(head, count_at + 4 + 4 * 8, offset, 4);
        put(head, count_at + 4 + 4 * 8 + 4, size, 4);
        return head;
    }
};

// The headers above with one change.
template <class Change>
std::vector<std::byte> changed(Change change) {
    // Each case starts from the good headers, so it differs from them in only the changed fields.
    Headers headers;
    change(headers);
    return headers.bytes();
}

// The head is taken by value, so the shared good bytes stay untouched for the next case.
std::vector<std::byte> with(std::vector<std::byte> head, std::size_t at, std::uint32_t value,
                            std::size_t width) {
    put(head, at, value, width);
    return head;
}

struct TableCase {
    std::string what;
    std::vector<std::byte> head;
    std::optional<ByteRange> table;
};

class CertificateTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(CertificateTable, LiesWhereTheHeadersSayOnlyWhenEverythingFits) {
    EXPECT_EQ(certificate_table(GetParam().head, FILE_SIZE, LARGEST), GetParam().table)
        << GetParam().what;
}

std::vector<TableCase> table_cases() {
    const std::vector<std::byte> good = Headers{}.bytes();
    // The cut at OPTIONAL + 100 falls short of the directory count at OPTIONAL + 108, so the
    // headers reach past the bytes given.
    std::vector<std::byte> truncated(good.begin(), good.begin() + OPTIONAL + 100);
    return {
        {"pe32plus", good, ByteRange{90'000, 1'500}},
        {"pe32", changed([](Headers& h) {
             h.pe32 = true;
             // 224 bytes fit PE32 with 16 directories: 16 bytes fewer than PE32+.
             h.optional_size = 224;
         }),
         ByteRange{90'000, 1'500}},
        {"table_ends_the_file", changed([](Headers& h) { h.offset = FILE_SIZE - 1'500; }),
         ByteRange{FILE_SIZE - 1'500, 1'500}},
        {"no_table", changed([](Headers& h) {
             h.offset = 0;
             // Both fields are zero: the file has no table, rather than a malformed one.
             h.size = 0;
         }),
         std::nullopt},
        {"address_without_size", changed([](Headers& h) { h.size = 0; }), std::nullopt},
        {"smaller_than_an_entry", changed([](Headers& h) { h.size = 7; }), std::nullopt},
        {"past_the_end", changed([](Headers& h) { h.offset = FILE_SIZE - 1'499; }), std::nullopt},
        {"start_past_the_end", changed([](Headers& h) {
             // The start lies past the end even though 8 bytes would be a whole entry.
             h.offset = FILE_SIZE + 1;
             h.size = 8;
         }),
         std::nullopt},
        {"wraps_around", changed([](Headers& h) {
             h.offset = 0xFFFF'FFF0u;
             // In 32-bit arithmetic the end, 0xFFFF'FFF0 + 0xFFFF'FFF0, would wrap to a small
             // value; the case still expects no table.
             h.size = 0xFFFF'FFF0u;
         }),
         std::nullopt},
        {"larger_than_allowed", changed([](Headers& h) {
             h.offset = 1'000;
             // One byte over LARGEST.
             h.size = (1 << 20) + 1;
         }),
         std::nullopt},
        {"four_directories_only", changed([](Headers& h) { h.directories = 4; }), std::nullopt},
        {"optional_header_too_short", changed([](Headers& h) { h.optional_size = 150; }),
         std::nullopt},
        {"headers_past_the_head", truncated, std::nullopt},
        {"not_mz", with(good, 0, 0x4D5A, 2), std::nullopt},
        {"not_pe", with(good, NT, 0x00004551, 4), std::nullopt},
        {"nt_header_past_the_head", with(good, 0x3C, 0x2000, 4), std::nullopt},
        {"nt_header_far_out", with(good, 0x3C, 0xFFFF'FFFEu, 4), std::nullopt},
        {"rom_image", with(good, OPTIONAL, 0x107, 2), std::nullopt},
        {"empty", {}, std::nullopt},
    };
}

// Each case is named by its `what`, so those names must be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Headers, CertificateTable, ::testing::ValuesIn(table_cases()),
                         [](const auto& param_info) { return param_info.param.what; });

// The table opens with one 8-byte certificate header: length, revision and type, little-endian.
// With table_size under 8 the table stays all zero.
std::vector<std::byte> entry(std::uint32_t length, std::uint16_t type, std::size_t table_size) {
    std::vector<std::byte> table(table_size);
    if (table_size >= 8) {
        put(table, 0, length, 4);
        put(table, 4, 0x0200, 2);
        put(table, 6, type, 2);
    }
    return table;
}

TEST(FirstSignedData, IsTheFirstEntryOfTypeSignedDataWhereItFits) {
    // The range skips the 8-byte header: 0x600 − 8 = 0x5F8. A length of 0x5F9 gives 0x5F1 even
    // though the table is longer.
    EXPECT_EQ(first_signed_data(entry(0x600, 2, 0x600)), (ByteRange{8, 0x5F8}));
    EXPECT_EQ(first_signed_data(entry(0x5F9, 2, 0x600)), (ByteRange{8, 0x5F1}));
    EXPECT_EQ(first_signed_data(entry(0x601, 2, 0x600)), std::nullopt);  // longer than the table
    EXPECT_EQ(first_signed_data(entry(8, 2, 0x600)), std::nullopt);      // holds nothing
    EXPECT_EQ(first_signed_data(entry(0x600, 1, 0x600)), std::nullopt);  // an X.509 entry
    EXPECT_EQ(first_signed_data(entry(0x600, 2, 7)), std::nullopt);      // no whole header
    EXPECT_EQ(first_signed_data({}), std::nullopt);
}

struct CodeCase {
    std::uint32_t code;
    std::string_view signature;
    std::string_view name;
};

TEST(SignatureOfCode, NamesWhatEachResultOfWinVerifyTrustSays) {
    // Known verdict codes map to a signature word and their symbolic name. Codes saying the check
    // itself failed, and an unknown code like 1, give empty strings for both.
    const CodeCase cases[] = {
        {0x00000000, SIGNATURE_VALID, "ERROR_SUCCESS"},
        {0x800B0109, SIGNATURE_UNTRUSTED, "CERT_E_UNTRUSTEDROOT"},
        {0x800B010A, SIGNATURE_UNTRUSTED, "CERT_E_CHAINING"},
        {0x800B0101, SIGNATURE_UNTRUSTED, "CERT_E_EXPIRED"},
        {0x800B0111, SIGNATURE_UNTRUSTED, "TRUST_E_EXPLICIT_DISTRUST"},
        {0x80096010, SIGNATURE_INVALID, "TRUST_E_BAD_DIGEST"},
        {0x800B0100, SIGNATURE_NONE, "TRUST_E_NOSIGNATURE"},
        {0x800B0003, SIGNATURE_NONE, "TRUST_E_SUBJECT_FORM_UNKNOWN"},
        {0x800B0001, SIGNATURE_NONE, "TRUST_E_PROVIDER_UNKNOWN"},
        // The check itself failed: nothing said of the file.
        {0x80070005, "", ""},  // E_ACCESSDENIED
        {0x8007000E, "", ""},  // E_OUTOFMEMORY
        {0x80096001, "", ""},  // TRUST_E_SYSTEM_ERROR
        {0x8009310B, "", ""},  // CRYPT_E_ASN1_BADTAG
        {0x00000001, "", ""},
    };
    for (const CodeCase& c : cases) {
        // std::hex makes a failure print the code in hex, as the cases list it.
        EXPECT_EQ(signature_of_code(c.code), c.signature) << std::hex << c.code;
        EXPECT_EQ(trust_code_name(c.code), c.name) << std::hex << c.code;
    }
}

}  // namespace
}  // namespace vantrel
