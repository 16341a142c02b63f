// The version block's parser on hand-made blocks: the layout GetFileVersionInfoW
// gives (nodes of wLength, wValueLength, wType, key, value, children, each on
// 32 bits), well-formed and broken in the ways a file on the machine can be.
#include "watch/readings/version_block.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vantrel {

// gtest finds this PrintTo by argument-dependent lookup, so it has to stay in namespace vantrel
// beside VersionStrings; with it, a failed EXPECT_EQ shows the four strings instead of raw bytes.
void PrintTo(const VersionStrings& strings, std::ostream* out) {
    *out << "{\"" << strings.description << "\", \"" << strings.product << "\", \""
         << strings.company << "\", \"" << strings.original_name << "\"}";
}

namespace {

// One node of the block as a case describes it; write() turns it into bytes, and the last two
// fields let a case break the layout on purpose.
struct Node {
    std::u16string key;
    std::vector<std::byte> value;
    // Written exactly as given and never derived from value, so a case can make it disagree with
    // the bytes that follow.
    std::uint16_t value_length = 0;
    std::uint16_t type = 0;  // 1: text, counted in UTF-16 units
    std::vector<Node> children;
    // When empty, write() stores the number of bytes the node really took.
    std::optional<std::uint16_t> length;  // in place of the true one
    bool key_without_nul = false;
};

Node make(std::u16string key, std::vector<std::byte> value, std::uint16_t value_length,
          std::uint16_t type, std::vector<Node> children = {}) {
    Node node;
    node.key = std::move(key);
    node.value = std::move(value);
    node.value_length = value_length;
    node.type = type;
    node.children = std::move(children);
    return node;
}

// Little-endian, as the block stores its words: 0x04B0 goes in as 0xB0 then 0x04.
void put_word(std::vector<std::byte>& out, std::size_t at, std::uint16_t word) {
    out[at] = static_cast<std::byte>(word & 0xFF);
    out[at + 1] = static_cast<std::byte>(word >> 8);
}

void append_word(std::vector<std::byte>& out, std::uint16_t word) {
    out.resize(out.size() + 2);
    put_word(out, out.size() - 2, word);
}

void pad(std::vector<std::byte>& out) {
    while (out.size() % 4 != 0) {
        out.push_back(std::byte{0});
    }
}

// The 6-byte header is reserved first and filled only at the end, once the node's size is known.
// Worked example for CompanyName: 6 header bytes, plus 11 key units and a NUL (24 bytes), makes
// 30, padded to 32; its 28 value bytes then give a wLength of 60. Padding after the last child is
// not counted in the node; the next sibling's pad() adds it.
void write(std::vector<std::byte>& out, const Node& node) {
    const std::size_t start = out.size();
    out.resize(start + 6);
    for (char16_t unit : node.key) {
        append_word(out, unit);
    }
    if (!node.key_without_nul) {
        append_word(out, 0);
    }
    // The value starts on a 32-bit boundary, whatever the key's length.
    pad(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) {
        // A value can end 2 bytes past a boundary, and each child must begin on one.
        pad(out);
        write(out, child);
    }
    put_word(out, start, node.length.value_or(static_cast<std::uint16_t>(out.size() - start)));
    put_word(out, start + 2, node.value_length);
    put_word(out, start + 4, node.type);
}

std::vector<std::byte> units(std::u16string_view text) {
    std::vector<std::byte> bytes;
    for (char16_t unit : text) {
        append_word(bytes, unit);
    }
    return bytes;
}

// A String node whose value ends with its NUL, counted as resource compilers count it.
Node string(std::u16string key, std::u16string_view text) {
    std::u16string with_nul(text);
    with_nul.push_back(u'\0');
    return make(std::move(key), units(with_nul), static_cast<std::uint16_t>(with_nul.size()), 1);
}

// Type 0 is binary, so value_length counts bytes here, not units. Each pair of words is a
// language, then a code page: {0x0409, 0x04b0} is what names the table keyed "040904b0".
Node translations(std::vector<std::uint16_t> words) {
    Node node = make(u"Translation", {}, 0, 0);
    for (std::uint16_t word : words) {
        append_word(node.value, word);
    }
    node.value_length = static_cast<std::uint16_t>(node.value.size());
    return node;
}

// The children's order is CompanyName 0, FileDescription 1, FileVersion 2, OriginalFilename 3,
// ProductName 4; the indices passed to table_string rely on it.
Node table(std::u16string key) {
    return make(
        std::move(key), {}, 0, 1,
        {string(u"CompanyName", u"Mirovane Labs"), string(u"FileDescription", u"Svc Helper"),
         string(u"FileVersion", u"1.2.3.4"), string(u"OriginalFilename", u"helper.exe"),
         string(u"ProductName", u"Helper \u00C4\u2713 \U0001F600")});
}

// VS_VERSION_INFO with its fixed part, its string tables and its translations.
struct Resource {
    std::vector<Node> tables{table(u"040904b0")};
    // A case clears this to leave out VarFileInfo, and with it every translation.
    std::optional<Node> variables =
        make(u"VarFileInfo", {}, 0, 1, {translations({0x0409, 0x04b0})});
    // When set, it replaces the root's true wLength.
    std::optional<std::uint16_t> root_length;

    std::vector<std::byte> bytes() const {
        // The root key is 15 units and a NUL (32 bytes); after the 6-byte header that reaches 38,
        // padded to 40. The 52-byte fixed part therefore spans bytes 40 to 92, which is the range
        // the last test expects the parser to ignore.
        Node root = make(u"VS_VERSION_INFO", std::vector<std::byte>(52), 52, 0);
        root.value[0] = std::byte{0xBD};  // VS_FIXEDFILEINFO's signature, 0xFEEF04BD
        root.value[1] = std::byte{0x04};
        root.value[2] = std::byte{0xEF};
        root.value[3] = std::byte{0xFE};
        root.children.push_back(make(u"StringFileInfo", {}, 0, 1, tables));
        if (variables) {
            root.children.push_back(*variables);
        }
        root.length = root_length;
        std::vector<std::byte> out;
        write(out, root);
        return out;
    }
};

Node& table_string(Resource& resource, std::size_t index) {
    return resource.tables.front().children[index];
}

// The strings the unchanged Resource must give. ProductName appears in UTF-8, including one
// character outside the BMP that the block holds as a surrogate pair. FileVersion is written into
// the block but is not among the results.
const VersionStrings WELL_FORMED{"Svc Helper", "Helper \xC3\x84\xE2\x9C\x93 \xF0\x9F\x98\x80",
                                 "Mirovane Labs", "helper.exe"};

TEST(ParseVersionBlock, TakesTheStringsOfTheFirstTranslationAndCopesWithBrokenBlocks) {
    struct Case {
        const char* what;
        std::function<void(Resource&)> change;
        VersionStrings wanted;
    } cases[] = {
        {"well-formed", [](Resource&) {}, WELL_FORMED},
        {"table key in capitals", [](Resource& r) { r.tables.front().key = u"040904B0"; },
         WELL_FORMED},
        {"first of two translations",
         [](Resource& r) {
             // The German table is added second, yet its translation is listed first, so its
             // "Dienst" description has to win while its other strings equal the English ones.
             Node german = table(u"040704b0");
             german.children[1] = string(u"FileDescription", u"Dienst");
             r.tables.push_back(german);
             r.variables->children = {translations({0x0407, 0x04b0, 0x0409, 0x04b0})};
         },
         {"Dienst", WELL_FORMED.product, WELL_FORMED.company, WELL_FORMED.original_name}},
        {"no table for the translation",
         [](Resource& r) {
             // No table is keyed "040704e4", so every string stays empty: the parser does not fall
             // back to the table that does exist.
             r.variables->children = {translations({0x0407, 0x04e4})};
         },
         {}},
        {"no translation", [](Resource& r) { r.variables.reset(); }, {}},
        {"translation of two bytes",
         [](Resource& r) { r.variables->children = {translations({0x0409})}; },
         {}},
        {"a string missing",
         [](Resource& r) {
             // This erases CompanyName, the first child; the walk still finds the strings after
             // it.
             auto& strings = r.tables.front().children;
             strings.erase(strings.begin());
         },
         {WELL_FORMED.description, WELL_FORMED.product, "", WELL_FORMED.original_name}},
        {"a value without its NUL",
         [](Resource& r) {
             Node& company = table_string(r, 0);
             company.value = units(u"Mirovane");
             // 8 units is exactly "Mirovane", with no NUL after it; the parser has to stop at the
             // value's end.
             company.value_length = 8;
         },
         {WELL_FORMED.description, WELL_FORMED.product, "Mirovane", WELL_FORMED.original_name}},
        {"a value longer than its node",
         [](Resource& r) {
             Node& company = table_string(r, 0);
             company.value = units(u"Mirovane");
             // 2000 units reaches far beyond the node, so the text is cut where the node's bytes
             // end.
             company.value_length = 2000;
         },
         {WELL_FORMED.description, WELL_FORMED.product, "Mirovane", WELL_FORMED.original_name}},
        {"a value of an odd number of bytes",
         [](Resource& r) {
             Node& company = table_string(r, 0);
             company.value = units(u"Mi");
             // 5 bytes of value with a value_length of 3: the stray half unit is dropped, leaving
             // "Mi".
             company.value.push_back(std::byte{'r'});
             company.value_length = 3;
         },
         {WELL_FORMED.description, WELL_FORMED.product, "Mi", WELL_FORMED.original_name}},
        {"a value counted in bytes", [](Resource& r) { table_string(r, 0).value_length = 28; },
         WELL_FORMED},
        {"an unpaired surrogate",
         [](Resource& r) { table_string(r, 0) = string(u"CompanyName", u"a\xD800z"); },
         {WELL_FORMED.description, WELL_FORMED.product, "a\xEF\xBF\xBDz",
          WELL_FORMED.original_name}},
        {"a node longer than its parent ends the parent's walk",
         [](Resource& r) { table_string(r, 1).length = 4000; },
         {"", "", WELL_FORMED.company, ""}},
        {"a node shorter than its header",
         [](Resource& r) { table_string(r, 1).length = 0; },
         {"", "", WELL_FORMED.company, ""}},
        {"a key without its NUL",
         [](Resource& r) {
             // ProductName is the last child, so its key runs to the node's end with no NUL. That
             // is 6 + 22 = 28 bytes, so no padding follows. Only the product is lost.
             Node& bare = table_string(r, 4);
             bare.key_without_nul = true;
             bare.value.clear();
             bare.value_length = 0;
         },
         {WELL_FORMED.description, "", WELL_FORMED.company, WELL_FORMED.original_name}},
        {"a root longer than the block", [](Resource& r) { r.root_length = 0xFFFF; }, {}},
    };
    // Each case changes a fresh Resource, so no change leaks into the next case.
    for (const Case& c : cases) {
        Resource resource;
        c.change(resource);
        EXPECT_EQ(parse_version_block(resource.bytes()), c.wanted) << c.what;
    }
}

TEST(ParseVersionBlock, GivesNothingForWhatIsNoVersionBlock) {
    EXPECT_EQ(parse_version_block({}), VersionStrings{});
    // Three bytes are shorter than the 6-byte header.
    const std::vector<std::byte> three(3, std::byte{0xFF});
    EXPECT_EQ(parse_version_block(three), VersionStrings{});
    Resource other;
    std::vector<std::byte> renamed = other.bytes();
    // Offset 6 is the low byte of the root key's first unit, just after the header.
    renamed[6] = std::byte{'X'};  // "XS_VERSION_INFO"
    EXPECT_EQ(parse_version_block(renamed), VersionStrings{});
}

// Every cut and every byte overwritten: the parser stays within the block
// (the sanitizer builds watch for that), ends, and reads nothing of the fixed
// part of the root (bytes 40 to 92: after its 6-byte header and its key).
TEST(ParseVersionBlock, StaysWithinEveryCutOrDamagedBlock) {
    const std::vector<std::byte> good = Resource{}.bytes();
    ASSERT_EQ(parse_version_block(good), WELL_FORMED);
    std::size_t with_all = 0;
    // Every prefix from empty up to one byte short; none of them may give all four strings.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const std::vector<std::byte> cut(good.begin(), good.begin() + size);
        with_all += parse_version_block(cut) == WELL_FORMED ? 1 : 0;
    }
    EXPECT_EQ(with_all, 0u) << "a cut block still gave every string";
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Both a zero and an all-ones byte are tried at each offset, since either can turn a
        // length or a key into something else.
        for (std::byte value : {std::byte{0x00}, std::byte{0xFF}}) {
            std::vector<std::byte> damaged = good;
            damaged[at] = value;
            const VersionStrings parsed = parse_version_block(damaged);
            // Results at other offsets are not compared; there the test only requires that the
            // parse ends inside the block.
            if (at >= 40 && at < 92) {
                EXPECT_EQ(parsed, WELL_FORMED) << "byte " << at;
            }
        }
    }
}

}  // namespace
}  // namespace vantrel
