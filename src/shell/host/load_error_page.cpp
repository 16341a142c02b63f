#include "shell/host/load_error_page.hpp"

#include "resources/load_error_html.hpp"

namespace vantrel::shell {

namespace {

// Text for an element or a quoted attribute. The page's script takes the
// retry address from its element, so no text is ever put into script.
std::string escape_html(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            case '{':  // so that no filled-in text can hold a mark of the page
                escaped += "&#123;";
                break;
            case '}':
                escaped += "&#125;";
                break;
            case '\0':
                escaped += "\xEF\xBF\xBD";  // U+FFFD, as the HTML parser would read it
                break;
            default:
                escaped += c;
                break;
        }
    }
    return escaped;
}

// At most `limit` bytes, cut before a UTF-8 sequence rather than inside it.
std::string shortened(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return std::string(text);
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";  // …
}

void fill(std::string& page, std::string_view mark, std::string_view value) {
    for (auto at = page.find(mark); at != std::string::npos;
         at = page.find(mark, at + value.size())) {
        page.replace(at, mark.size(), value);
    }
}

}  // namespace

std::string_view load_failure_text(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::no_connection:
            return "There is no connection to the server. Check the network connection, "
                   "then try again.";
        case LoadFailure::certificate:
            return "The certificate of the server is not trusted, so the connection was refused.";
        case LoadFailure::server_error:
            return "The server sent an answer that cannot be shown.";
        case LoadFailure::other:
            break;
    }
    return "The page could not be loaded.";
}

std::string load_error_page(std::string_view failed_address, LoadFailure failure,
                            std::string_view retry_address) {
    std::string page(resources::load_error_html());
    // Escaped values hold no braces, so no value can be taken for a mark.
    fill(page, "{{RETRY_ADDRESS}}", escape_html(retry_address));
    fill(page, "{{ADDRESS}}", escape_html(shortened(failed_address, MAX_SHOWN_ADDRESS_BYTES)));
    fill(page, "{{REASON}}", escape_html(load_failure_text(failure)));
    return page;
}

}  // namespace vantrel::shell
