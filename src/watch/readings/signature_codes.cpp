/*
 * Maps a WinVerifyTrust result code to a signature verdict and to the code's winerror.h name. Both
 * come from one table of known codes, found by a linear search. The two public functions share
 * that lookup, and each returns an empty view for any code the table lacks.
 */
#include "watch/readings/signature_codes.hpp"

#include <array>

#include "watch/program_origin.hpp"

namespace vantrel {
namespace {

// One row of the table: the code as an unsigned 32-bit value, its winerror.h name, and the
// verdict, one of the SIGNATURE_* constants declared outside this file.
struct KnownCode {
    std::uint32_t code;
    std::string_view name;
    std::string_view signature;
};

// The values of winerror.h, which this portable file cannot include. The
// kin of TRUST_E_NOSIGNATURE are those that WinVerifyTrust's sample ("Example
// C Program: Verifying the Signature of a PE File", Microsoft Learn) treats
// as "the file is not signed".
constexpr std::array KNOWN_CODES{
    KnownCode{0x00000000, "ERROR_SUCCESS", SIGNATURE_VALID},
    KnownCode{0x800B0100, "TRUST_E_NOSIGNATURE", SIGNATURE_NONE},
    KnownCode{0x800B0003, "TRUST_E_SUBJECT_FORM_UNKNOWN", SIGNATURE_NONE},
    KnownCode{0x800B0001, "TRUST_E_PROVIDER_UNKNOWN", SIGNATURE_NONE},
    KnownCode{0x80096010, "TRUST_E_BAD_DIGEST", SIGNATURE_INVALID},
    KnownCode{0x800B0004, "TRUST_E_SUBJECT_NOT_TRUSTED", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0101, "CERT_E_EXPIRED", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0102, "CERT_E_VALIDITYPERIODNESTING", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0103, "CERT_E_ROLE", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0104, "CERT_E_PATHLENCONST", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0105, "CERT_E_CRITICAL", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0106, "CERT_E_PURPOSE", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0107, "CERT_E_ISSUERCHAINING", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0108, "CERT_E_MALFORMED", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0109, "CERT_E_UNTRUSTEDROOT", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B010A, "CERT_E_CHAINING", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B010C, "CERT_E_REVOKED", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B010D, "CERT_E_UNTRUSTEDTESTROOT", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B010E, "CERT_E_REVOCATION_FAILURE", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0110, "CERT_E_WRONG_USAGE", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0111, "TRUST_E_EXPLICIT_DISTRUST", SIGNATURE_UNTRUSTED},
    KnownCode{0x800B0112, "CERT_E_UNTRUSTEDCA", SIGNATURE_UNTRUSTED},
    KnownCode{0x80096004, "TRUST_E_CERT_SIGNATURE", SIGNATURE_UNTRUSTED},
    KnownCode{0x80096019, "TRUST_E_BASIC_CONSTRAINTS", SIGNATURE_UNTRUSTED},
    KnownCode{0x8009601E, "TRUST_E_FINANCIAL_CRITERIA", SIGNATURE_UNTRUSTED},
    KnownCode{0x80092026, "CRYPT_E_SECURITY_SETTINGS", SIGNATURE_UNTRUSTED},
};

// A linear search over twenty-six rows. The codes are all distinct, so the first match is the only
// one; nullptr means the code is unknown.
const KnownCode* known(std::uint32_t code) {
    for (const KnownCode& entry : KNOWN_CODES) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::string_view signature_of_code(std::uint32_t code) {
    const KnownCode* entry = known(code);
    // Both functions give an empty view for exactly the same codes, so a code that has a name
    // always has a verdict; 0 gives SIGNATURE_VALID and ERROR_SUCCESS.
    return entry ? entry->signature : std::string_view();
}

std::string_view trust_code_name(std::uint32_t code) {
    const KnownCode* entry = known(code);
    // The name views a literal held in the static table, so it stays valid for the program's whole
    // run.
    return entry ? entry->name : std::string_view();
}

}  // namespace vantrel
