// The signer's name in a PKCS #7 SignedData: an embedded signature's or a
// catalog's. The data comes from any file on the machine.
#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "watch/platform/windows/signature_check.hpp"
#include "watch/text/utf16.hpp"

namespace vantrel {
namespace {

constexpr DWORD ENCODINGS = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// What the decoded signer information may take: its attributes hold nested
// signatures and time stamps, a few tens of KiB; more is no real signer.
constexpr DWORD LARGEST_SIGNER_INFO = 4 << 20;
// A certificate's display name; longer ones are cut.
constexpr DWORD LONGEST_NAME = 1024;

struct Decoded {
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    ~Decoded() {
        if (store != nullptr) {
            CertCloseStore(store, 0);
        }
        if (message != nullptr) {
            CryptMsgClose(message);
        }
    }
};

// The first signer's information, in storage aligned for the structure;
// empty when the message has none or says a size beyond reason.
std::vector<std::uint64_t> first_signer_info(HCRYPTMSG message) {
    DWORD size = 0;
    if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) ||
        size < sizeof(CMSG_SIGNER_INFO) || size > LARGEST_SIGNER_INFO) {
        return {};
    }
    std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    DWORD filled = static_cast<DWORD>(storage.size() * sizeof(std::uint64_t));
    if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, storage.data(), &filled) ||
        filled < sizeof(CMSG_SIGNER_INFO) || filled > storage.size() * sizeof(std::uint64_t)) {
        return {};
    }
    return storage;
}

std::string display_name(PCCERT_CONTEXT certificate) {
    const DWORD needed =
        CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (needed <= 1) {
        return {};  // 1: only the NUL
    }
    std::vector<wchar_t> name(std::min(needed, LONGEST_NAME));
    const DWORD written = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                                             name.data(), static_cast<DWORD>(name.size()));
    if (written <= 1 || written > name.size()) {
        return {};
    }
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(name.data()), written - 1);
}

}  // namespace

std::string signer_of_signed_data(std::span<const std::byte> data) {
    if (data.empty() || data.size() > MAXDWORD) {
        return {};
    }
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(data.size()),
                         reinterpret_cast<BYTE*>(const_cast<std::byte*>(data.data()))};
    Decoded decoded;
    DWORD encoding = 0;
    DWORD content = 0;
    DWORD format = 0;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format,
                          &decoded.store, &decoded.message, nullptr) ||
        decoded.store == nullptr || decoded.message == nullptr) {
        return {};
    }
    const std::vector<std::uint64_t> storage = first_signer_info(decoded.message);
    if (storage.empty()) {
        return {};
    }
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(storage.data());
    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    PCCERT_CONTEXT certificate = CertFindCertificateInStore(
        decoded.store, ENCODINGS, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
    if (certificate == nullptr) {
        return {};
    }
    std::string name = display_name(certificate);
    CertFreeCertificateContext(certificate);
    return name;
}

}  // namespace vantrel
