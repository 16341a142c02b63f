// Who vouches for a program on Windows, against the real WinVerifyTrust under
// Wine: the versioned hog signed by the tests' own certificate
// (tests/windows/sign_programs.sh), altered after signing, unsigned, padded
// past the largest file whose hash is checked, and crafted to mislead the
// reader.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "readings/copied_hog.hpp"
#include "readings/windows_child.hpp"
#include "watch/file_checks.hpp"
#include "watch/platform/windows/signature_check.hpp"
#include "watch/readings/pe_certificate.hpp"

namespace vantrel {

void PrintTo(const ProgramOrigin& origin, std::ostream* out) {
    *out << "{\"" << origin.signer << "\", \"" << origin.signature << "\", \"" << origin.package
         << "\", " << (origin.settled ? "settled" : "unsettled") << "}";
}

namespace {

using testing::beside_this_program;
using testing::CopiedHog;
using testing::WindowsChild;

constexpr const char* SIGNER = "Mirovane Test Signer";

std::chrono::steady_clock::time_point soon() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
}

bool have_signed_programs() {
    return GetFileAttributesW(beside_this_program(L"signed_hog.exe").c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

#define SKIP_WITHOUT_SIGNED_PROGRAMS()                                                 \
    if (!have_signed_programs()) {                                                     \
        GTEST_SKIP() << "no signed programs beside the tests (osslsigncode, openssl)"; \
    }

ProgramOrigin checked(const std::wstring& path) {
    const std::optional<FileIdentity> file = identify_file(path);
    return file ? check_signature(*file) : ProgramOrigin{"no such file", "", "", true};
}

ProgramOrigin origin(const char* signer, std::string_view signature) {
    ProgramOrigin answer;
    answer.signer = signer;
    answer.signature = signature;
    return answer;
}

TEST(WindowsSignature, SaysWhoSignedAndWhetherTheSignatureHolds) {
    SKIP_WITHOUT_SIGNED_PROGRAMS();
    // Wine rightly rejects the SHA-1 root: CERT_E_UNTRUSTEDROOT.
    EXPECT_EQ(checked(beside_this_program(L"signed_hog.exe")), origin(SIGNER, "untrusted"));
    // One byte changed after signing: TRUST_E_BAD_DIGEST.
    EXPECT_EQ(checked(beside_this_program(L"altered_hog.exe")), origin(SIGNER, "invalid"));
    EXPECT_EQ(checked(beside_this_program(L"unsigned_hog.exe")), origin("", "none"));
    // Past 64 MiB: the signer's name, no hash check.
    EXPECT_EQ(checked(beside_this_program(L"big_signed_hog.exe")), origin(SIGNER, ""));
}

TEST(WindowsSignature, AFileThatIsNoProgramHasNoSignature) {
    const std::wstring path = beside_this_program(L"not_a_program.txt");
    std::ofstream(path.c_str()) << "MZ and nothing more\n";
    EXPECT_EQ(checked(path), origin("", "none"));
    DeleteFileW(path.c_str());
    EXPECT_EQ(identify_file(path), std::nullopt);
}

// The signed program with its bytes changed by `change`, which gets the
// certificate table's place.
template <class Change>
ProgramOrigin crafted(const std::wstring& name, Change change) {
    std::ifstream in(beside_this_program(L"signed_hog.exe").c_str(), std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    const std::optional<ByteRange> table = certificate_table(bytes, bytes.size(), 1 << 20);
    if (!table) {
        return ProgramOrigin{"no table", "", "", true};
    }
    change(bytes, *table);
    const std::wstring path = beside_this_program(name);
    std::ofstream(path.c_str(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const ProgramOrigin answer = checked(path);
    DeleteFileW(path.c_str());
    return answer;
}

void put(std::vector<std::byte>& bytes, std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
    }
}

// Each crafted file is read to its end without a crash or a hang, and none
// passes for valid.
TEST(WindowsSignature, ACraftedSignatureNeitherCrashesNorPassesForValid) {
    SKIP_WITHOUT_SIGNED_PROGRAMS();
    // The signed data claims 4 GiB.
    const ProgramOrigin huge_data = crafted(L"crafted_1.exe", [](auto& bytes, ByteRange table) {
        const std::uint64_t data = table.offset + 8;
        const std::byte header[] = {std::byte{0x30}, std::byte{0x84}, std::byte{0xFF},
                                    std::byte{0xFF}, std::byte{0xFF}, std::byte{0xF0}};
        std::copy(std::begin(header), std::end(header), bytes.begin() + data);
    });
    EXPECT_EQ(huge_data.signer, "");
    // The entry claims more than the table holds.
    const ProgramOrigin long_entry = crafted(L"crafted_2.exe", [](auto& bytes, ByteRange table) {
        put(bytes, table.offset, 0xFFFF'FFF0u);
    });
    EXPECT_EQ(long_entry.signer, "");
    // The headers claim a table past the end of the file.
    const ProgramOrigin long_table = crafted(L"crafted_3.exe", [](auto& bytes, ByteRange) {
        const std::uint32_t nt = std::to_integer<std::uint32_t>(bytes[0x3C]) |
                                 (std::to_integer<std::uint32_t>(bytes[0x3D]) << 8);
        put(bytes, nt + 24 + 112 + 4 * 8 + 4, 0x7FFF'FFF0u);  // PE32+: the table's size
    });
    EXPECT_EQ(long_table.signer, "");
    // Noise across the middle of the signature.
    const ProgramOrigin noise = crafted(L"crafted_4.exe", [](auto& bytes, ByteRange table) {
        for (std::uint64_t at = table.offset + 64; at < table.offset + table.size - 64; ++at) {
            bytes[at] = static_cast<std::byte>(at * 131);
        }
    });
    for (const ProgramOrigin& answer : {huge_data, long_entry, long_table, noise}) {
        EXPECT_NE(answer.signature, "valid");
        EXPECT_NE(answer.signer, "no table");
        EXPECT_TRUE(answer.settled);
    }
}

TEST(WindowsSignature, ASecondProcessOfTheSameFileReadsNothingAndAFileReplacedInPlaceAgain) {
    SKIP_WITHOUT_SIGNED_PROGRAMS();
    std::atomic<int> reads = 0;
    FileChecks checks([&](const FileIdentity& file) {
        ++reads;
        return check_signature(file);
    });
    const CopiedHog copy(beside_this_program(L"twice_signed.exe"), {}, L"signed_hog.exe");
    ASSERT_TRUE(copy.copied);
    {
        WindowsChild first(copy.path, L"0");
        WindowsChild second(copy.path, L"0");
        ASSERT_TRUE(first.wait_for_line("ready"));
        ASSERT_TRUE(second.wait_for_line("ready"));
        EXPECT_EQ(read_origin_with(first.pid(), &OpenProcess, checks, soon()),
                  origin(SIGNER, "untrusted"));
        EXPECT_EQ(read_origin_with(second.pid(), &OpenProcess, checks, soon()),
                  origin(SIGNER, "untrusted"));
        EXPECT_EQ(reads, 1);
    }
    // Ended, so that the file can be replaced: the same size, another last write.
    ASSERT_TRUE(
        CopyFileW(beside_this_program(L"altered_hog.exe").c_str(), copy.path.c_str(), FALSE));
    WindowsChild third(copy.path, L"0");
    ASSERT_TRUE(third.wait_for_line("ready"));
    EXPECT_EQ(read_origin_with(third.pid(), &OpenProcess, checks, soon()),
              origin(SIGNER, "invalid"));
    EXPECT_EQ(reads, 2);
    // A process that is gone, or a pid no process has: nothing to read.
    EXPECT_EQ(read_origin_with(0xFFFF'FFF0u, &OpenProcess, checks, soon()), ProgramOrigin{});
    EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace vantrel
