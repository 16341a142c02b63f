#include "shell/access/page_url.hpp"

#include <string>

namespace vantrel::shell {

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = to_lower(c);
    }
    return result;
}

// Printable ASCII other than space and backslash; anything else in an
// address is refused rather than interpreted.
bool is_plain_url_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && c != '\\';
}

bool is_host_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_ipv6_char(char c) {
    return is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'f') || c == ':' || c == '.';
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    return std::nullopt;
}

std::optional<std::string> parse_host(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.front() == '[') {
        if (text.size() < 4 || text.back() != ']') {
            return std::nullopt;
        }
        for (char c : text.substr(1, text.size() - 2)) {
            if (!is_ipv6_char(c)) {
                return std::nullopt;
            }
        }
        return lower(text);
    }
    for (char c : text) {
        if (!is_host_char(c)) {
            return std::nullopt;
        }
    }
    return lower(text);
}

// "" stands for the default port, as browsers read "host:".
bool parse_port(std::string_view text, std::optional<std::uint16_t>& port) {
    if (text.empty()) {
        port.reset();
        return true;
    }
    if (text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view text) {
    for (char c : text) {
        if (!is_plain_url_char(c)) {
            return std::nullopt;
        }
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text.front())) {
        return std::nullopt;
    }
    for (char c : text.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    ParsedUrl url;
    url.scheme = lower(text.substr(0, colon));
    std::string_view after = text.substr(colon + 1);
    if (after.substr(0, 2) != "//") {
        if (default_port(url.scheme)) {
            return std::nullopt;  // web addresses always have an authority
        }
        return url;
    }
    after.remove_prefix(2);
    const auto authority_end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    const auto bracket = authority.rfind(']');
    const auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || port_colon > bracket)) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    if (host.empty()) {
        if (default_port(url.scheme) || !port.empty()) {
            return std::nullopt;
        }
        return url;  // e.g. file:///path
    }
    auto parsed_host = parse_host(host);
    if (!parsed_host || !parse_port(port, url.port)) {
        return std::nullopt;
    }
    url.host = std::move(*parsed_host);
    return url;
}

std::optional<Origin> origin_of(std::string_view text) {
    auto url = parse_absolute_url(text);
    if (!url || url->host.empty()) {
        return std::nullopt;
    }
    const auto port = url->port ? url->port : default_port(url->scheme);
    if (!port) {
        return std::nullopt;
    }
    return Origin{url->scheme, url->host, *port};
}

std::string serialise_origin(const Origin& origin) {
    std::string text = origin.scheme + "://" + origin.host;
    if (default_port(origin.scheme) != origin.port) {
        // Appended apart: `":" + string` draws a false -Wrestrict from GCC 12
        // at -O2 (GCC bug 105329).
        text += ':';
        text += std::to_string(origin.port);
    }
    return text;
}

bool has_origin(std::string_view url, const Origin& origin) {
    const auto page = origin_of(url);
    return page && *page == origin;
}

std::string resolve_app_url(std::string_view base_url, std::string_view relative) {
    if (relative.empty() || relative == "index.html") {
        return std::string(base_url);
    }
    std::string base(base_url.substr(0, base_url.find_first_of("?#")));
    if (base.empty() || base.back() != '/') {
        const auto slash = base.rfind('/');
        const auto authority = base.find("//");
        if (slash != std::string::npos && authority != std::string::npos && slash > authority + 1) {
            base.resize(slash + 1);
        } else {
            base.push_back('/');
        }
    }
    while (!relative.empty() && relative.front() == '/') {
        relative.remove_prefix(1);
    }
    return base + std::string(relative);
}

bool is_browser_address(std::string_view url) {
    // Strictly parsed: what is handed on is exactly what was checked, with
    // nothing a launcher could read as another argument or another scheme.
    const auto parsed = parse_absolute_url(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") &&
           !parsed->host.empty();
}

bool is_file_address(std::string_view url) {
    constexpr std::string_view FILE_SCHEME = "file:";
    if (url.size() < FILE_SCHEME.size()) {
        return false;
    }
    for (std::size_t i = 0; i < FILE_SCHEME.size(); ++i) {
        if (to_lower(url[i]) != FILE_SCHEME[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace vantrel::shell
