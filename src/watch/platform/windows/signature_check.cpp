/*
 * Finds who vouches for a running program's executable. read_origin maps a pid to its image path,
 * identify_file keys that path by size and last write, and the FileChecks object runs
 * check_signature on that identity. check_signature reopens the file and gives up if it has
 * changed since. It then reads the signer from the PE certificate table and asks WinVerifyTrust,
 * trying a system catalog when the answer is "no signature". Files above LARGEST_HASHED_FILE get
 * only the signer's name.
 */
#include "watch/platform/windows/signature_check.hpp"

#include <softpub.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "watch/diagnostics.hpp"
#include "watch/platform/windows/program_info.hpp"
#include "watch/platform/windows/wide_text.hpp"
#include "watch/readings.hpp"
#include "watch/readings/pe_certificate.hpp"
#include "watch/readings/signature_codes.hpp"

namespace vantrel {
namespace {

// The headers of every real PE file lie in its first pages.
constexpr std::size_t HEAD_BYTES = 4096;
// A certificate table holds a few KiB (a few tens with nested signatures and
// time stamps); a larger one is no signature worth reading.
constexpr std::uint64_t LARGEST_CERTIFICATE_TABLE = 1 << 20;

// The two halves of a FILETIME joined into one 64-bit tick count, so a change of last write can be
// found with one comparison.
std::uint64_t ticks(FILETIME time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Joins the two DWORD halves of a file size: high 1 and low 16 give 4294967312.
std::uint64_t size_of(DWORD high, DWORD low) {
    return (std::uint64_t{high} << 32) | low;
}

// The first call only measures and the second fills. Invalid UTF-8 or an empty string makes the
// first call return 0, which gives an empty path, and check_signature treats that as unreadable.
std::wstring path_utf16(const std::string& text) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), units);
    return wide;
}

// The signer named by the embedded signature; "" when there is none.
std::string embedded_signer(HANDLE file, std::uint64_t file_size) {
    // The first HEAD_BYTES of the file, or the whole file when it is smaller: a 1000-byte file
    // reads 1000 bytes.
    const std::size_t head_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(file_size, HEAD_BYTES));
    const std::optional<std::vector<std::byte>> head = read_file_at(file, 0, head_size);
    if (!head) {
        return {};
    }
    // certificate_table gets the whole file's size and the 1 MiB cap, and the range it returns is
    // then read from the file itself.
    const std::optional<ByteRange> table =
        certificate_table(*head, file_size, LARGEST_CERTIFICATE_TABLE);
    if (!table) {
        return {};
    }
    const std::optional<std::vector<std::byte>> entries =
        read_file_at(file, table->offset, static_cast<std::size_t>(table->size));
    if (!entries) {
        return {};
    }
    const std::optional<ByteRange> data = first_signed_data(*entries);
    if (!data) {
        return {};
    }
    // Only the first SignedData in the table is asked for its signer, as a subspan of the bytes
    // just read.
    return signer_of_signed_data(std::span(*entries).subspan(static_cast<std::size_t>(data->offset),
                                                             static_cast<std::size_t>(data->size)));
}

LONG verify_embedded(const std::wstring& path, HANDLE file) {
    // The reads before moved the file pointer; the provider may read from it.
    LARGE_INTEGER start{};
    SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof(info);
    info.pcwszFilePath = path.c_str();
    info.hFile = file;
    WINTRUST_DATA data{};
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    return verify_trust(data);
}

// An unnamed code prints as eight hex digits (5 gives "0x00000005"). A named one prints its name
// with the hex after it in parentheses.
void log_check(std::string_view signature, LONG code, std::string_view how) {
    const auto value = static_cast<std::uint32_t>(code);
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(value));
    const std::string_view name = trust_code_name(value);
    std::string line = "Signature check: ";
    line += signature.empty() ? "not known" : signature;
    line += ", ";
    line += name.empty() ? std::string(hex) : std::string(name) + " (" + hex + ")";
    line += ", ";
    line += how;
    write_line(line);
}

// Closes the handle however the check ends.
struct FileHandle {
    explicit FileHandle(HANDLE opened) : handle(opened) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    // CreateFileW gives INVALID_HANDLE_VALUE on failure, and that value is never closed.
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }

    HANDLE handle;
};

}  // namespace

// Each read names its position in an OVERLAPPED, so the file pointer is neither used nor relied
// on. Short reads loop until `size` bytes are in. A zero-byte read, as at end of file, ends in
// nothing rather than a loop that never ends.
std::optional<std::vector<std::byte>> read_file_at(HANDLE file, std::uint64_t offset,
                                                   std::size_t size) {
    std::vector<std::byte> bytes(size);
    std::size_t got = 0;
    while (got < size) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        // At most 1 MiB per call, which keeps the count within a DWORD whatever `size` is.
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size - got, 1 << 20));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + got, wanted, &read, &at) || read == 0) {
            return std::nullopt;
        }
        got += read;
    }
    return bytes;
}

// Sets the fields both callers share, then verifies. The second call, with WTD_STATEACTION_CLOSE,
// frees the state the first one kept, and the first call's code is the one returned.
LONG verify_trust(WINTRUST_DATA& data) {
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // An online revocation check can stall for seconds, and the watch must
    // not reach the network for it.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const auto no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG code = WinVerifyTrust(no_window, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(no_window, &action, &data);
    return code;
}

std::optional<FileIdentity> identify_file(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return FileIdentity{wide_to_utf8(path), size_of(data.nFileSizeHigh, data.nFileSizeLow),
                        ticks(data.ftLastWriteTime)};
}

ProgramOrigin check_signature(const FileIdentity& identity) {
    const std::wstring path = path_utf16(identity.path);
    if (path.empty()) {
        return {};
    }
    // Sharing write and delete too lets the file be opened while the running program or others
    // hold it.
    const FileHandle file{CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    BY_HANDLE_FILE_INFORMATION info{};
    // The opened file must still match the identity FileChecks keyed, in size and last write, so
    // the answer belongs to that identity.
    if (file.handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.handle, &info) ||
        size_of(info.nFileSizeHigh, info.nFileSizeLow) != identity.size ||
        ticks(info.ftLastWriteTime) != identity.last_write) {
        return {};  // replaced since: its new identity is checked when asked
    }
    ProgramOrigin origin;
    origin.signer = embedded_signer(file.handle, identity.size);
    // Above 64 MiB only the embedded signer is kept, and origin.signature stays at its default.
    if (identity.size > LARGEST_HASHED_FILE) {
        write_line(origin.signer.empty()
                       ? "Signature check: not checked, larger than 64 MiB, no embedded signer"
                       : "Signature check: not checked, larger than 64 MiB, embedded signer read");
        return origin;
    }
    LONG code = verify_embedded(path, file.handle);
    std::string_view how = "embedded";
    // Only a "no signature" verdict turns to the catalog. Any other code, failures included,
    // stands as the embedded answer. The embedded signer is dropped first, so a catalog answer or
    // nothing replaces it.
    if (signature_of_code(static_cast<std::uint32_t>(code)) == SIGNATURE_NONE) {
        origin.signer.clear();
        how = "no catalog lists it";
        if (std::optional<CatalogAnswer> catalog = check_by_catalog(path, file.handle)) {
            origin.signer = std::move(catalog->signer);
            code = catalog->code;
            how = "by catalog";
        }
    }
    origin.signature = signature_of_code(static_cast<std::uint32_t>(code));
    log_check(origin.signature, code, how);
    return origin;
}

// Gives an empty origin when the image path or the file's attributes cannot be read. Otherwise the
// identity and the deadline go to FileChecks.
ProgramOrigin read_origin_with(std::uint32_t pid, OpenProcessFunction open_process,
                               FileChecks& checks, std::chrono::steady_clock::time_point deadline) {
    const std::wstring path = image_path_of(pid, open_process);
    if (path.empty()) {
        return {};
    }
    const std::optional<FileIdentity> file = identify_file(path);
    if (!file) {
        return {};
    }
    return checks.answer(*file, deadline);
}

ProgramOrigin read_origin(std::uint32_t pid, std::chrono::steady_clock::time_point deadline) {
    // Never destroyed: its worker may be in a check when the process exits.
    static FileChecks* const checks = new FileChecks(&check_signature);
    return read_origin_with(pid, &OpenProcess, *checks, deadline);
}

}  // namespace vantrel
