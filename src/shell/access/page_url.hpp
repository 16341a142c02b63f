#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::shell {

// Scheme and host in lower case; the port is always filled in, with the
// scheme's default when the address names none.
struct Origin {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const Origin&) const = default;
};

// The parts of an absolute URL that decide its origin.
struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;    // lower case; IPv6 addresses keep their brackets; empty when none
    std::optional<std::uint16_t> port;  // as written; none when not given
};

// Parses an absolute URL strictly: anything unusual (white space, control
// characters, backslashes, percent signs or other odd characters in the
// host, a port above 65535) is a failure rather than a guess.
std::optional<ParsedUrl> parse_absolute_url(std::string_view text);

// The origin of a URL with a host, for schemes with a known default port or
// with an explicit port; none for everything else (about:, data:, file:, …),
// which is never anyone's own page.
std::optional<Origin> origin_of(std::string_view url);

// The web's serialisation of an origin, as `location.origin` gives it:
// "http://localhost:3000", "https://host.example" (default ports left out).
std::string serialise_origin(const Origin& origin);

// Whether the page at `url` has exactly this scheme, host and port.
bool has_origin(std::string_view url, const Origin& origin);

// Whether the address is of a local file ("file:", scheme compared without
// case): the window never navigates to one, dropped or linked.
bool is_file_address(std::string_view url);

// An address the person's own browser may be given for a new window the
// page asked for: an absolute http: or https: address with a host.
bool is_browser_address(std::string_view url);

// Resolves an application-relative address against the frontend base:
// "index.html" stands for the base itself, any other relative path is
// joined to the base's path.
std::string resolve_app_url(std::string_view base_url, std::string_view relative);

}  // namespace vantrel::shell
