// Most of Windows' own programs carry no signature of their own: a catalog
// of the system's lists their hashes, and the catalog is signed.
#include <windows.h>

// mscat.h needs the types of both first.
#include <bcrypt.h>
#include <wincrypt.h>

#include <mscat.h>

#include <array>
#include <cstdint>

#include "watch/platform/windows/signature_check.hpp"

namespace vantrel {
namespace {

// SHA-512's, the longest hash a catalog uses.
constexpr DWORD LONGEST_HASH = 64;
// The system's catalogs hold a few MiB at most.
constexpr std::uint64_t LARGEST_CATALOG = 64 << 20;

// The SHA-256 pair came with Windows 8, and mingw-w64's import library lacks
// both; Wine 8 has the first only. Without both, the SHA-1 pair that every
// version has.
using AcquireContext2 = BOOL(WINAPI*)(HCATADMIN*, const GUID*, const WCHAR*,
                                      const CERT_STRONG_SIGN_PARA*, DWORD);
using CalcHashFromFileHandle2 = BOOL(WINAPI*)(HCATADMIN, HANDLE, DWORD*, BYTE*, DWORD);

struct CatalogFunctions {
    AcquireContext2 acquire = nullptr;
    CalcHashFromFileHandle2 hash = nullptr;
};

template <class Function>
Function function(HMODULE module, const char* name) {
    // Through void*: a FARPROC is no function of this type to the compiler.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const CatalogFunctions& sha256_functions() {
    static const CatalogFunctions functions = [] {
        CatalogFunctions found;
        if (HMODULE wintrust = GetModuleHandleW(L"wintrust.dll")) {
            found.acquire = function<AcquireContext2>(wintrust, "CryptCATAdminAcquireContext2");
            found.hash =
                function<CalcHashFromFileHandle2>(wintrust, "CryptCATAdminCalcHashFromFileHandle2");
        }
        return found;
    }();
    return functions;
}

// A catalog administrator's context and the file's hash as its catalogs list it.
struct HashedFile {
    HCATADMIN admin = nullptr;
    std::array<BYTE, LONGEST_HASH> hash{};
    DWORD hash_size = 0;

    HashedFile() = default;
    HashedFile(const HashedFile&) = delete;
    HashedFile& operator=(const HashedFile&) = delete;
    ~HashedFile() {
        if (admin != nullptr) {
            CryptCATAdminReleaseContext(admin, 0);
        }
    }

    bool compute(HANDLE file) {
        const CatalogFunctions& sha256 = sha256_functions();
        hash_size = LONGEST_HASH;
        LARGE_INTEGER start{};
        SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
        BOOL hashed = FALSE;
        if (sha256.acquire != nullptr && sha256.hash != nullptr) {
            hashed = sha256.acquire(&admin, nullptr, BCRYPT_SHA256_ALGORITHM, nullptr, 0) &&
                     sha256.hash(admin, file, &hash_size, hash.data(), 0);
        } else {
            hashed = CryptCATAdminAcquireContext(&admin, nullptr, 0) &&
                     CryptCATAdminCalcHashFromFileHandle(file, &hash_size, hash.data(), 0);
        }
        return hashed && hash_size > 0 && hash_size <= LONGEST_HASH;
    }

    // The hash in capitals, as a catalog's member tag.
    std::wstring tag() const {
        static constexpr wchar_t DIGITS[] = L"0123456789ABCDEF";
        std::wstring text;
        for (DWORD i = 0; i < hash_size; ++i) {
            text += DIGITS[hash[i] >> 4];
            text += DIGITS[hash[i] & 0xF];
        }
        return text;
    }
};

// The signer of the catalog file; "" when it cannot be read.
std::string catalog_signer(const std::wstring& catalog) {
    HANDLE file = CreateFileW(catalog.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    LARGE_INTEGER size{};
    std::optional<std::vector<std::byte>> bytes;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
        static_cast<std::uint64_t>(size.QuadPart) <= LARGEST_CATALOG) {
        bytes = read_file_at(file, 0, static_cast<std::size_t>(size.QuadPart));
    }
    CloseHandle(file);
    return bytes ? signer_of_signed_data(*bytes) : std::string();
}

}  // namespace

std::optional<CatalogAnswer> check_by_catalog(const std::wstring& path, HANDLE file) {
    HashedFile hashed;
    if (!hashed.compute(file)) {
        return std::nullopt;
    }
    HCATINFO listed = CryptCATAdminEnumCatalogFromHash(hashed.admin, hashed.hash.data(),
                                                       hashed.hash_size, 0, nullptr);
    if (listed == nullptr) {
        return std::nullopt;
    }
    CATALOG_INFO catalog{};
    catalog.cbStruct = sizeof(catalog);
    const BOOL known = CryptCATCatalogInfoFromContext(listed, &catalog, 0);
    catalog.wszCatalogFile[MAX_PATH - 1] = L'\0';
    std::optional<CatalogAnswer> answer;
    if (known) {
        const std::wstring tag = hashed.tag();
        WINTRUST_CATALOG_INFO member{};
        member.cbStruct = sizeof(member);
        member.pcwszCatalogFilePath = catalog.wszCatalogFile;
        member.pcwszMemberTag = tag.c_str();
        member.pcwszMemberFilePath = path.c_str();
        member.hMemberFile = file;
        member.pbCalculatedFileHash = hashed.hash.data();
        member.cbCalculatedFileHash = hashed.hash_size;
#if NTDDI_VERSION >= NTDDI_WIN8
        member.hCatAdmin = hashed.admin;
#endif
        WINTRUST_DATA data{};
        data.dwUnionChoice = WTD_CHOICE_CATALOG;
        data.pCatalog = &member;
        answer = CatalogAnswer{catalog_signer(catalog.wszCatalogFile), verify_trust(data)};
    }
    CryptCATAdminReleaseCatalogContext(hashed.admin, listed, 0);
    return answer;
}

}  // namespace vantrel
