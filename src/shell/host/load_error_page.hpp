#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::shell {

enum class LoadFailure { no_connection, certificate, server_error, other };

// Longer addresses are cut, with an ellipsis, on the error page.
inline constexpr std::size_t MAX_SHOWN_ADDRESS_BYTES = 2048;

// The reason in words, as the error page gives it.
std::string_view load_failure_text(LoadFailure failure);

// The program's own page for a failed load of the main frame: the failed
// address, the reason in words, and a "Try again" button that loads
// `retry_address`. Every text put into it is escaped for HTML and script.
std::string load_error_page(std::string_view failed_address, LoadFailure failure,
                            std::string_view retry_address);

}  // namespace vantrel::shell
