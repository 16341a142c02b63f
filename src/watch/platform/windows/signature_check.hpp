#pragma once

#include <windows.h>

#include <wincrypt.h>
#include <wintrust.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "watch/file_checks.hpp"
#include "watch/platform/windows/process_open.hpp"
#include "watch/program_origin.hpp"

namespace vantrel {

// A larger file gets its signer's name without the hash check: WinVerifyTrust
// hashes the whole file (520 ms for 100 MB under Wine 8), and so does the
// catalog's look-up.
inline constexpr std::uint64_t LARGEST_HASHED_FILE = 64ull << 20;

// The file as FileChecks keys it: its path (UTF-8), size and last write, read
// without opening it. Nothing when it cannot be read.
std::optional<FileIdentity> identify_file(const std::wstring& path);

// Who vouches for the file: the name on its signature's leaf certificate and
// what WinVerifyTrust says of it, the embedded signature first, then a
// catalog of the system's. Never goes to the network. Logs one line with the
// exact code. For the worker of FileChecks: it opens and reads the file.
// Empty values when the file cannot be opened or is no longer the file
// identified (replaced since).
ProgramOrigin check_signature(const FileIdentity& file);

// read_origin, opening the process through `open_process` and answering its
// file through `checks`.
ProgramOrigin read_origin_with(std::uint32_t pid, OpenProcessFunction open_process,
                               FileChecks& checks, std::chrono::steady_clock::time_point deadline);

// The simple display name of the certificate that signed the PKCS #7
// SignedData (CryptQueryObject, CryptMsgGetParam, CertGetNameStringW); ""
// when the data holds no signer or not its certificate. Every size the calls
// give is checked before it is used.
std::string signer_of_signed_data(std::span<const std::byte> data);

// What a catalog of the system says of a file that has no embedded
// signature: the catalog's signer and WinVerifyTrust's code for the file as
// its member. Nothing when no catalog lists the file's hash.
struct CatalogAnswer {
    std::string signer;
    LONG code = 0;
};
std::optional<CatalogAnswer> check_by_catalog(const std::wstring& path, HANDLE file);

// Reads `size` bytes at `offset` of the file, whatever its file pointer;
// nothing when they cannot all be read.
std::optional<std::vector<std::byte>> read_file_at(HANDLE file, std::uint64_t offset,
                                                   std::size_t size);

// WinVerifyTrust (WINTRUST_ACTION_GENERIC_VERIFY_V2) with no interface and
// no network: no revocation check, URLs from the cache only.
LONG verify_trust(WINTRUST_DATA& data);

}  // namespace vantrel
