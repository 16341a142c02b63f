#include "watch/readings/version_block.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "watch/text/utf16.hpp"

namespace vantrel {
namespace {

// The layout is that of the pages "VS_VERSIONINFO structure",
// "StringFileInfo structure", "StringTable structure", "String structure",
// "VarFileInfo structure" and "Var structure" (Microsoft Learn): each node
// is wLength, wValueLength, wType, a NUL-terminated key, padding to 32
// bits, the value, padding to 32 bits, then its children.
constexpr std::size_t HEADER_BYTES = 6;
constexpr std::uint16_t TEXT_VALUE = 1;

struct Node {
    std::size_t end = 0;  // one past its last byte
    std::u16string key;
    std::size_t value_start = 0;
    std::size_t value_bytes = 0;  // cut at the node's end
    std::size_t children_start = 0;
};

class Block {
  public:
    explicit Block(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::uint16_t word(std::size_t at) const {
        return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes_[at]) |
                                          (std::to_integer<unsigned>(bytes_[at + 1]) << 8));
    }

    std::size_t size() const { return bytes_.size(); }

    // The node at `at`, which must lie within `limit`; nothing when it does not.
    std::optional<Node> node(std::size_t at, std::size_t limit) const {
        if (at > limit || limit - at < HEADER_BYTES) {
            return std::nullopt;
        }
        const std::size_t length = word(at);
        if (length < HEADER_BYTES || length > limit - at) {
            return std::nullopt;
        }
        Node node;
        node.end = at + length;
        std::size_t unit = at + HEADER_BYTES;
        for (;; unit += 2) {
            if (node.end - unit < 2) {
                return std::nullopt;  // a key without its NUL
            }
            const std::uint16_t code = word(unit);
            if (code == 0) {
                break;
            }
            node.key.push_back(static_cast<char16_t>(code));
        }
        const std::size_t value_length = word(at + 2);
        const bool text = word(at + 4) == TEXT_VALUE;
        node.value_start = aligned(unit + 2, node.end);
        node.value_bytes =
            std::min(text ? value_length * 2 : value_length, node.end - node.value_start);
        node.children_start = aligned(node.value_start + node.value_bytes, node.end);
        return node;
    }

    // The first child of `parent` whose key is `key`, ignoring ASCII case
    // as VerQueryValueW does. A child that does not fit ends the search.
    std::optional<Node> child(const Node& parent, std::u16string_view key) const {
        std::size_t at = parent.children_start;
        while (at < parent.end) {
            std::optional<Node> found = node(at, parent.end);
            if (!found) {
                return std::nullopt;
            }
            if (same_key(found->key, key)) {
                return found;
            }
            at = aligned(found->end, parent.end);
        }
        return std::nullopt;
    }

    // A text value: its UTF-16 units up to the first NUL or its end.
    std::string text(const Node& node) const {
        std::u16string units;
        units.reserve(node.value_bytes / 2);
        for (std::size_t at = node.value_start; node.value_start + node.value_bytes - at >= 2;
             at += 2) {
            units.push_back(static_cast<char16_t>(word(at)));
        }
        return utf16_to_utf8(units.data(), units.size());
    }

  private:
    // Padding to 32 bits from the block's start, never beyond `limit`.
    static std::size_t aligned(std::size_t at, std::size_t limit) {
        return std::min((at + 3) & ~static_cast<std::size_t>(3), limit);
    }

    static bool same_key(std::u16string_view a, std::u16string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto lower = [](char16_t c) {
                return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
            };
            if (lower(a[i]) != lower(b[i])) {
                return false;
            }
        }
        return true;
    }

    std::span<const std::byte> bytes_;
};

// The string table's key for a translation: language and code page as
// eight hexadecimal digits, "040904b0".
std::u16string table_key(std::uint16_t language, std::uint16_t code_page) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%04x%04x", static_cast<unsigned>(language),
                  static_cast<unsigned>(code_page));
    return std::u16string(digits, digits + 8);
}

}  // namespace

VersionStrings parse_version_block(std::span<const std::byte> bytes) {
    VersionStrings strings;
    const Block block(bytes);
    const std::optional<Node> root = block.node(0, block.size());
    if (!root || root->key != u"VS_VERSION_INFO") {
        return strings;
    }
    const std::optional<Node> variables = block.child(*root, u"VarFileInfo");
    const std::optional<Node> translation =
        variables ? block.child(*variables, u"Translation") : std::nullopt;
    if (!translation || translation->value_bytes < 4) {
        return strings;
    }
    const std::uint16_t language = block.word(translation->value_start);
    const std::uint16_t code_page = block.word(translation->value_start + 2);
    const std::optional<Node> files = block.child(*root, u"StringFileInfo");
    const std::optional<Node> table =
        files ? block.child(*files, table_key(language, code_page)) : std::nullopt;
    if (!table) {
        return strings;
    }
    const auto value = [&](std::u16string_view name) {
        const std::optional<Node> found = block.child(*table, name);
        return found ? block.text(*found) : std::string();
    };
    strings.description = value(u"FileDescription");
    strings.product = value(u"ProductName");
    strings.company = value(u"CompanyName");
    strings.original_name = value(u"OriginalFilename");
    return strings;
}

}  // namespace vantrel
