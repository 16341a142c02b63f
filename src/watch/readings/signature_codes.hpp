#pragma once

#include <cstdint>
#include <string_view>

namespace vantrel {

// What `signature` says for a result of WinVerifyTrust
// (WINTRUST_ACTION_GENERIC_VERIFY_V2): SIGNATURE_VALID for 0; SIGNATURE_NONE
// for TRUST_E_NOSIGNATURE and its kin (the file type is not one that can be
// signed, no provider for it); SIGNATURE_INVALID for TRUST_E_BAD_DIGEST (the
// file was changed after it was signed); SIGNATURE_UNTRUSTED for the codes of
// the certificates and their chain, which the provider reaches only after the
// file's hash has matched; "" for any other code: the check itself failed,
// and says nothing of the file.
std::string_view signature_of_code(std::uint32_t code);

// The code's name in winerror.h ("CERT_E_UNTRUSTEDROOT"), for the log; ""
// for a code that is not among those signature_of_code names.
std::string_view trust_code_name(std::uint32_t code);

}  // namespace vantrel
