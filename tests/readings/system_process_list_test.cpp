/*
 * Tests the parser of the system's process list on buffers that lay_out builds at a chosen base
 * address, and the growing-buffer call against FakeSystem. The parser gets the same address that
 * lay_out used, so the absolute name pointers it reads can be matched against the bytes it holds.
 * The refusal tests first check that an untouched buffer parses and then overwrite single fields
 * with poke, so each refusal comes from that one change. FakeSystem records the size of every
 * call, which lets the tests bound how many calls a listing takes.
 */
#include "watch/readings/system_process_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "readings/process_list_buffer.hpp"

namespace vantrel {
namespace {

namespace layout = system_process_information;
using testing::lay_out;
using testing::ListedEntry;
using testing::poke;

// lay_out writes every name pointer as this value plus the name's offset, and each parse call
// below is given the same value.
constexpr std::uint64_t ADDRESS = 0x7ff6'1234'0000;  // where the system's buffer lay

// Thread counts of 4, 2, 1 and 3 put each name at a different distance from its entry's start, and
// the parents chain 7000 to 612 to 4.
const std::vector<ListedEntry> MACHINE = {
    {0, 0, u"", 0, 8192, 4},  // the idle process: no image, no creation time
    {4, 0, u"System", 133'500'000'000'000'000, 151'552, 2},
    {612, 4, u"smss.exe", 133'500'000'010'000'000, 1'200'000, 1},
    {7000, 612, u"Memory_Hog.exe", 133'500'000'990'000'000, 44'000'000, 3},
};

TEST(ParseSystemProcessList, ReadsEveryEntryInTheSystemsOrder) {
    const std::vector<std::byte> buffer = lay_out(MACHINE, ADDRESS);
    const std::optional<std::vector<ProcessInfo>> listed =
        parse_system_process_list(buffer, ADDRESS);
    ASSERT_TRUE(listed);
    // The expected values show where the parser maps its input: pid 0's empty name reads as
    // "[system process]", names are lower-cased, the zero creation time of pid 0 gives nullopt,
    // and so does the working set of pids 0 and 4.
    const std::vector<ProcessInfo> expected = {
        {0, "[system process]", 0, std::nullopt, std::nullopt, true},
        {4, "system", 0, 133'500'000'000'000'000u, std::nullopt, true},
        {612, "smss.exe", 4, 133'500'000'010'000'000u, 1'200'000u, true},
        {7000, "memory_hog.exe", 612, 133'500'000'990'000'000u, 44'000'000u, true},
    };
    EXPECT_EQ(*listed, expected);
}

TEST(ParseSystemProcessList, LowerCasesNamesByTheFullUnicodeMapping) {
    struct Case {
        std::u16string name;
        std::string lowered;
    } cases[] = {
        // U+0130 lowers to "i" followed by U+0307 COMBINING DOT ABOVE.
        {u"\u00C4RGER_\u0130.EXE", "\u00E4rger_i\u0307.exe"},
        {u"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3",
         "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2"},
        {std::u16string(u"A\0B", 3), "a"},  // the name ends at a NUL
        {u"x\xD800.exe", "x\uFFFD.exe"},    // an unpaired surrogate
    };
    for (const Case& c : cases) {
        // Each case is a one-entry list with one thread, so its name starts 80 bytes after the
        // fixed part.
        const std::vector<std::byte> buffer = lay_out({{7000, 612, c.name, 1, 4096, 1}}, ADDRESS);
        const auto listed = parse_system_process_list(buffer, ADDRESS);
        ASSERT_TRUE(listed && listed->size() == 1);
        EXPECT_EQ(listed->front().name, c.lowered);
    }
    // A byte count that is odd leaves out the half unit.
    std::vector<std::byte> odd = lay_out({{7000, 612, u"ab", 1, 4096, 0}}, ADDRESS);
    // The entry sits at offset 0, so the field is written directly; only Length changes, so 3 of
    // the 4 name bytes are claimed.
    poke<std::uint16_t>(odd, layout::IMAGE_NAME_LENGTH, 3);
    const auto listed = parse_system_process_list(odd, ADDRESS);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->front().name, "a");
    // One byte is no whole unit: an empty name.
    poke<std::uint16_t>(odd, layout::IMAGE_NAME_LENGTH, 1);
    const auto none = parse_system_process_list(odd, ADDRESS);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->front().name, "");
}

TEST(ParseSystemProcessList, ReadsABufferAtAnyAlignment) {
    // Laid out for ADDRESS + 3 and copied to offset 3 of a vector, every field lands 3 bytes off
    // the vector's own alignment, while the name pointers still match the address passed to the
    // parser.
    const std::vector<std::byte> aligned = lay_out(MACHINE, ADDRESS + 3);
    std::vector<std::byte> storage(aligned.size() + 3);
    std::memcpy(storage.data() + 3, aligned.data(), aligned.size());
    const auto listed =
        parse_system_process_list(std::span<const std::byte>(storage).subspan(3), ADDRESS + 3);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), MACHINE.size());
    EXPECT_EQ(listed->back().name, "memory_hog.exe");
}

// Offsets of the second entry, as lay_out places it.
std::size_t second_entry() {
    // The first entry's NextEntryOffset is entry_bytes(MACHINE[0]), so the second entry, the one
    // with "System", starts there.
    return testing::entry_bytes(MACHINE[0]);
}

TEST(ParseSystemProcessList, RefusesWhatLeavesTheBufferOrRunsBackwards) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::byte>&)> spoil;
    } cases[] = {
        {"a name before the buffer",
         [](auto& b) {
             // Two bytes before the first byte of the buffer.
             poke<std::uint64_t>(b, second_entry() + layout::IMAGE_NAME_BUFFER, ADDRESS - 2);
         }},
        {"a name past the end",
         [](auto& b) {
             // One past the last byte: even a zero-length name may not start there.
             poke<std::uint64_t>(b, second_entry() + layout::IMAGE_NAME_BUFFER, ADDRESS + b.size());
         }},
        {"a name one byte over the end",
         [](auto& b) {
             // "System" is 12 bytes, so starting at size - 11 its end is size + 1.
             poke<std::uint64_t>(b, second_entry() + layout::IMAGE_NAME_BUFFER,
                                 ADDRESS + b.size() - 11);
         }},
        {"a name far past the end, wrapping the address",
         [](auto& b) {
             // Adding the 12-byte length to this pointer passes 2^64, so a bound check that wraps
             // around would see a small end and accept it.
             poke<std::uint64_t>(b, second_entry() + layout::IMAGE_NAME_BUFFER,
                                 ~std::uint64_t{0} - 4);
         }},
        {"a null name with a length",
         [](auto& b) { poke<std::uint64_t>(b, second_entry() + layout::IMAGE_NAME_BUFFER, 0); }},
        {"a next entry inside this one",
         [](auto& b) { poke<std::uint32_t>(b, layout::NEXT_ENTRY_OFFSET, 255); }},
        {"a next entry past the end",
         [](auto& b) {
             // The first entry's offset is left alone; the second one points at the buffer's size,
             // no longer inside it.
             poke<std::uint32_t>(b, second_entry() + layout::NEXT_ENTRY_OFFSET,
                                 static_cast<std::uint32_t>(b.size()));
         }},
        {"a next entry whose fixed part is cut",
         [](auto& b) {
             // Names the third entry 100 bytes before the buffer's end, which the case name states
             // is short of its fixed part.
             poke<std::uint32_t>(b, second_entry() + layout::NEXT_ENTRY_OFFSET,
                                 static_cast<std::uint32_t>(b.size() - second_entry() - 100));
         }},
        {"a next entry offset of 4 GiB - 1",
         [](auto& b) { poke<std::uint32_t>(b, layout::NEXT_ENTRY_OFFSET, 0xFFFF'FFFFu); }},
        {"a pid beyond 32 bits",
         [](auto& b) {
             // The fields hold 64 bits, but an id of 2^32 is refused.
             poke<std::uint64_t>(b, second_entry() + layout::UNIQUE_PROCESS_ID,
                                 std::uint64_t{1} << 32);
         }},
        {"a parent beyond 32 bits",
         [](auto& b) {
             poke<std::uint64_t>(b, second_entry() + layout::INHERITED_FROM_UNIQUE_PROCESS_ID,
                                 ~std::uint64_t{0});
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::byte> buffer = lay_out(MACHINE, ADDRESS);
        // Checked before the spoil so that a refusal below can only come from that change.
        ASSERT_TRUE(parse_system_process_list(buffer, ADDRESS)) << c.what;
        c.spoil(buffer);
        EXPECT_EQ(parse_system_process_list(buffer, ADDRESS), std::nullopt) << c.what;
    }
}

// A list cut anywhere is refused whole: a process left out would look ended.
TEST(ParseSystemProcessList, RefusesEveryCutOfTheList) {
    const std::vector<std::byte> buffer = lay_out(MACHINE, ADDRESS);
    // Every prefix from 0 bytes up to one byte short of the whole buffer.
    for (std::size_t size = 0; size < buffer.size(); ++size) {
        // A copy of exactly that size, so that a read past it is a read out of bounds.
        const std::vector<std::byte> cut(buffer.begin(), buffer.begin() + size);
        EXPECT_EQ(parse_system_process_list(cut, ADDRESS), std::nullopt) << size << " bytes";
    }
}

// A stand-in for the system: writes a list of `needed` bytes where they fit.
struct FakeSystem {
    std::size_t needed = 100'000;
    std::size_t grows_by = 0;  // more processes before every next call
    std::int32_t failure = 0;  // another answer than the length's
    bool says_length = true;   // whether a refusal says how much it needs
    // The size argument of each call, in order; its length is the number of calls made.
    std::vector<std::uint32_t> sizes;

    ProcessListCall call() {
        return [this](void* data, std::uint32_t size, std::uint32_t& length) {
            sizes.push_back(size);
            if (failure != 0) {
                return failure;
            }
            // The need of this call is taken before it grows, so this call answers with `now` and
            // the next one sees `now` + grows_by.
            const std::size_t now = needed;
            needed += grows_by;
            if (size < now) {
                // A length of 0 makes the caller choose the next size without help.
                length = says_length ? static_cast<std::uint32_t>(now) : 0;
                return STATUS_INFO_LENGTH_MISMATCH_VALUE;
            }
            // Filled with 0x5A so that the tests can check that the span's last byte was written
            // by this call.
            std::memset(data, 0x5A, now);
            length = static_cast<std::uint32_t>(now);
            return STATUS_SUCCESS_VALUE;
        };
    }
};

TEST(CallWithGrowingBuffer, GrowsTheKeptBufferUntilTheListFits) {
    struct Case {
        const char* what;
        std::size_t needed;
        std::size_t grows_by;
        bool says_length;
        std::size_t max_bytes;
        std::optional<std::size_t> filled;
        std::size_t most_calls;
    } cases[] = {
        {"fits at once", 100'000, 0, true, PROCESS_LIST_MAX_BYTES, 100'000, 1},
        {"needs more", 3'000'000, 0, true, PROCESS_LIST_MAX_BYTES, 3'000'000, 2},
        {"more processes by the next call", 1'000'000, 200'000, true, PROCESS_LIST_MAX_BYTES,
         1'200'000, 2},
        {"a refusal that says nothing", 3'000'000, 0, false, PROCESS_LIST_MAX_BYTES, 3'000'000, 4},
        {"more than the most it may take", 5'000'000, 0, true, 4'000'000, std::nullopt, 2},
        {"exactly the most it may take", 4'000'000, 0, true, 4'000'000, 4'000'000, 2},
        {"growing without end", 600'000, 30'000'000, true, PROCESS_LIST_MAX_BYTES, std::nullopt, 6},
    };
    for (const Case& c : cases) {
        FakeSystem system{c.needed, c.grows_by, 0, c.says_length, {}};
        std::vector<std::byte> buffer;
        const std::optional<std::span<const std::byte>> filled =
            call_with_growing_buffer(system.call(), buffer, c.max_bytes);
        ASSERT_EQ(filled.has_value(), c.filled.has_value()) << c.what;
        EXPECT_LE(system.sizes.size(), c.most_calls) << c.what;
        EXPECT_LE(buffer.size(), c.max_bytes) << c.what;
        if (filled) {
            EXPECT_EQ(filled->size(), *c.filled) << c.what;
            // The span points into the kept buffer, not into a copy.
            EXPECT_EQ(filled->data(), buffer.data()) << c.what;
            EXPECT_EQ(filled->back(), std::byte{0x5A}) << c.what;
        }
    }
}

TEST(CallWithGrowingBuffer, KeepsTheBufferForTheNextListing) {
    FakeSystem system{3'000'000, 0, 0, true, {}};
    std::vector<std::byte> buffer;
    ASSERT_TRUE(call_with_growing_buffer(system.call(), buffer));
    system.sizes.clear();
    ASSERT_TRUE(call_with_growing_buffer(system.call(), buffer));
    // The buffer kept from the first listing already holds 3'000'000 bytes, so the first call of
    // the second fits.
    EXPECT_EQ(system.sizes.size(), 1u) << "one call once the buffer has grown";
}

TEST(CallWithGrowingBuffer, GivesUpOnAnyOtherAnswer) {
    FakeSystem system{1000, 0, static_cast<std::int32_t>(0xC0000022u), true, {}};  // access denied
    std::vector<std::byte> buffer;
    EXPECT_EQ(call_with_growing_buffer(system.call(), buffer), std::nullopt);
    // Any status other than the length mismatch ends the listing after its first call.
    EXPECT_EQ(system.sizes.size(), 1u);
}

}  // namespace
}  // namespace vantrel
