// Reads the resources back from vantrel.exe, as Windows sees them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "readings/windows_child.hpp"

namespace vantrel {
namespace {

using testing::beside_this_program;

// Built on the first call and kept in a function-local static, so every test reads the same path
// beside the test program.
const std::wstring& executable() {
    static const std::wstring path = beside_this_program(L"vantrel.exe");
    return path;
}

class VersionRecord : public ::testing::Test {
  protected:
    // Asks for the record's size first and then fills a buffer of exactly that size. An ASSERT
    // here ends the test before its body runs, so each test may rely on data_ holding a whole
    // record.
    void SetUp() override {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(executable().c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version record";
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(executable().c_str(), 0, size, data_.data()));
    }

    // The value at `path`, with its length in the record's own units.
    std::pair<const void*, UINT> value(const std::wstring& path) {
        void* found = nullptr;
        UINT length = 0;
        // Any path the record lacks comes back as {nullptr, 0}, which is why each test asserts
        // that found is non-null before reading it.
        if (!VerQueryValueW(data_.data(), path.c_str(), &found, &length)) {
            return {nullptr, 0};
        }
        return {found, length};
    }

    std::vector<unsigned char> data_;
};

TEST_F(VersionRecord, FixedPartNamesVersion0100AndAWindowsApplication) {
    // The root path "\\" names the fixed, binary part of the record rather than any string table.
    auto [found, length] = value(L"\\");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    // The copy lands in a local struct, so its fields are read from a properly typed object
    // instead of through a cast pointer into the buffer.
    std::memcpy(&fixed, found, sizeof(fixed));
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // 0.1.0.0: major << 16 | minor, then patch << 16 | build.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x0000'0001u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x0000'0000u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x0000'0001u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x0000'0000u);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    // Only flags that the mask declares meaningful are compared, so a debug, pre-release or
    // similar bit that is set and valid fails the test.
    EXPECT_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, 0u);
}

TEST_F(VersionRecord, TranslationIsLanguageNeutralUnicode) {
    auto [found, length] = value(L"\\VarFileInfo\\Translation");
    ASSERT_NE(found, nullptr);
    // Each translation is one pair of WORDs, so 4 bytes means exactly one language with one code
    // page.
    ASSERT_EQ(length, 4u) << "exactly one language and code page";
    WORD pair[2];
    std::memcpy(pair, found, sizeof(pair));
    // The first WORD is the language and the second the code page; 0000 followed by 04b0 gives
    // 000004b0, the string table that the next test reads.
    EXPECT_EQ(pair[0], 0x0000);
    EXPECT_EQ(pair[1], 0x04b0);
}

TEST_F(VersionRecord, StringTable000004b0HoldsTheIdentity) {
    const std::map<std::wstring, std::wstring> wanted = {
        {L"CompanyName", L"mirovane"}, {L"FileDescription", L"Vantrel"},
        {L"ProductName", L"Vantrel"},  {L"FileVersion", L"0.1.0"},
        {L"ProductVersion", L"0.1.0"},
    };
    for (const auto& [key, text] : wanted) {
        // For string values the length counts wide characters and may include the terminating
        // null, so trailing nulls are trimmed before the comparison.
        auto [found, length] = value(L"\\StringFileInfo\\000004b0\\" + key);
        ASSERT_NE(found, nullptr) << "no " << std::string(key.begin(), key.end());
        std::wstring got(static_cast<const wchar_t*>(found), length);
        while (!got.empty() && got.back() == L'\0') {
            got.pop_back();
        }
        EXPECT_EQ(got, text) << std::string(key.begin(), key.end());
    }
}

// The executable's resources, loaded as data only.
class Resources : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file is mapped for its resources only, so none of the program's code runs while the
        // tests read it.
        module_ = LoadLibraryExW(executable().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        // SetUp may have stopped on its assertion with module_ still null, so it is freed only
        // when it was loaded.
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }

    // An empty view stands for a failure at any step. A found view points into the mapped module
    // and stays valid only until TearDown frees it.
    std::string_view resource(WORD id, LPCWSTR type) {
        HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (found == nullptr) {
            return {};
        }
        HGLOBAL loaded = LoadResource(module_, found);
        const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
        return bytes == nullptr ? std::string_view()
                                : std::string_view(static_cast<const char*>(bytes),
                                                   SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

// `opening` + `tag` + `after`: "<assembly ", "</file>". Not `"<" + string`,
// which draws a false -Wrestrict from GCC 12 at -O2 (GCC bug 105329).
std::string tag_text(std::string_view opening, std::string_view tag, char after) {
    std::string text(opening);
    text += tag;
    text += after;
    return text;
}

// The attributes of the first element `tag` in `xml`.
std::map<std::string, std::string> attributes_of(std::string_view xml, std::string_view tag) {
    std::map<std::string, std::string> attributes;
    // The trailing space means a search for "dpiAware" does not stop at "<dpiAwareness ", since
    // that tag continues with a letter and not a space.
    const std::size_t start = xml.find(tag_text("<", tag, ' '));
    if (start == std::string_view::npos) {
        return attributes;
    }
    // The element runs from its '<' up to, but not including, the next '>', so only the attributes
    // of this one tag are scanned.
    std::string_view element = xml.substr(start, xml.find('>', start) - start);
    for (std::size_t equals = element.find("=\""); equals != std::string_view::npos;
         equals = element.find("=\"")) {
        // Each attribute name starts just after the space before its =". For example, `<a x="1"
        // y="2"` yields x=1, and after the prefix is dropped the rest is ` y="2"`, which yields
        // y=2.
        const std::size_t name_start = element.rfind(' ', equals) + 1;
        const std::size_t value_end = element.find('"', equals + 2);
        attributes[std::string(element.substr(name_start, equals - name_start))] =
            std::string(element.substr(equals + 2, value_end - equals - 2));
        element.remove_prefix(value_end + 1);
    }
    return attributes;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    // The search restarts one character after each match, so overlapping occurrences are counted
    // too.
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Every manifest in the executable, by name and language: a linker that adds
// its own beside ours makes two, and the loader then takes either.
TEST_F(Resources, HoldsExactlyOneManifest) {
    struct Found {
        std::vector<std::wstring> manifests;
    } found;
    // Type 24 is RT_MANIFEST. The Found pointer passes through the outer callback's data into the
    // inner one, which records each entry as "name/language".
    EnumResourceNamesW(
        module_, MAKEINTRESOURCEW(24),
        [](HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR data) -> BOOL {
            EnumResourceLanguagesW(
                module, type, name,
                [](HMODULE, LPCWSTR, LPCWSTR each, WORD language, LONG_PTR list) -> BOOL {
                    // Integer ids become their decimal text and string ids stay as they are, so
                    // both kinds fit the same "name/language" form.
                    const std::wstring id = IS_INTRESOURCE(each)
                                                ? std::to_wstring(reinterpret_cast<ULONG_PTR>(each))
                                                : std::wstring(each);
                    reinterpret_cast<Found*>(list)->manifests.push_back(id + L"/" +
                                                                        std::to_wstring(language));
                    return TRUE;
                },
                data);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    ASSERT_EQ(found.manifests.size(), 1u);
    // Id 1 is the manifest the loader reads when it creates the process.
    EXPECT_EQ(found.manifests.front().substr(0, 2), L"1/") << "the manifest's id";
}

TEST_F(Resources, ManifestDependsOnCommonControls6OnlyForAnyArchitectureAndLanguage) {
    const std::string_view manifest = resource(1, MAKEINTRESOURCEW(24));
    ASSERT_FALSE(manifest.empty()) << "no manifest of type 24, id 1";
    EXPECT_EQ(occurrences(manifest, "<dependency>"), 1u);
    EXPECT_EQ(occurrences(manifest, "<dependentAssembly>"), 1u);
    const std::map<std::string, std::string> identity =
        attributes_of(manifest.substr(manifest.find("<dependentAssembly>")), "assemblyIdentity");
    EXPECT_EQ(identity, (std::map<std::string, std::string>{
                            {"type", "win32"},
                            {"name", "Microsoft.Windows.Common-Controls"},
                            {"version", "6.0.0.0"},
                            {"processorArchitecture", "*"},
                            {"publicKeyToken", "6595b64144ccf1df"},
                            {"language", "*"},
                        }));
}

// The text of the one element `tag`, with its attributes, or nothing.
struct Element {
    std::map<std::string, std::string> attributes;
    std::string text;
    std::size_t count = 0;
};

Element element_of(std::string_view xml, std::string_view tag) {
    Element found;
    // Both "<tag " and "<tag>" count toward the total, so a copy of the tag written without
    // attributes also makes the count exceed one.
    found.count =
        occurrences(xml, tag_text("<", tag, ' ')) + occurrences(xml, tag_text("<", tag, '>'));
    const std::size_t start = xml.find(tag_text("<", tag, ' '));
    const std::size_t end = xml.find(tag_text("</", tag, '>'));
    if (start == std::string_view::npos || end == std::string_view::npos) {
        return found;
    }
    found.attributes = attributes_of(xml.substr(start), tag);
    // The text runs from just after the first '>' of the opening tag up to the closing tag, so
    // nested markup would be included in it.
    const std::size_t text_start = xml.find('>', start) + 1;
    found.text = std::string(xml.substr(text_start, end - text_start));
    return found;
}

// Per-monitor v2 where Windows 10 1703 and later read it, per-monitor
// before that: the awareness holds before any code runs, and a window
// never comes out stretched.
TEST_F(Resources, ManifestDeclaresPerMonitorV2DpiAwarenessWithItsFallback) {
    const std::string_view manifest = resource(1, MAKEINTRESOURCEW(24));
    ASSERT_FALSE(manifest.empty()) << "no manifest of type 24, id 1";
    EXPECT_EQ(occurrences(manifest, "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"),
              1u);
    const Element awareness = element_of(manifest, "dpiAwareness");
    EXPECT_EQ(awareness.count, 1u);
    EXPECT_EQ(awareness.text, "PerMonitorV2");
    EXPECT_EQ(awareness.attributes,
              (std::map<std::string, std::string>{
                  {"xmlns", "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}}));
    const Element fallback = element_of(manifest, "dpiAware");
    EXPECT_EQ(fallback.count, 1u);
    EXPECT_EQ(fallback.text, "true/pm");
    EXPECT_EQ(fallback.attributes,
              (std::map<std::string, std::string>{
                  {"xmlns", "http://schemas.microsoft.com/SMI/2005/WindowsSettings"}}));
    // Both inside the one application's windows settings.
    const std::size_t settings = manifest.find("<windowsSettings>");
    const std::size_t settings_end = manifest.find("</windowsSettings>");
    ASSERT_NE(settings, std::string_view::npos);
    ASSERT_NE(settings_end, std::string_view::npos);
    // The two elements' names differ only in their suffix, so each check searches with a trailing
    // space or a closing '>' to keep "dpiAware" from matching "dpiAwareness".
    EXPECT_LT(settings, manifest.find("<dpiAwareness "));
    EXPECT_GT(settings_end, manifest.find("</dpiAwareness>"));
    EXPECT_LT(settings, manifest.find("<dpiAware "));
    EXPECT_GT(settings_end, manifest.find("</dpiAware>"));
}

// RT_GROUP_ICON and RT_ICON, for the wide-character calls.
const LPCWSTR RT_GROUP_ICON_W = MAKEINTRESOURCEW(14);
// The icon group's entries name their images by id under this type.
const LPCWSTR RT_ICON_W = MAKEINTRESOURCEW(3);

#pragma pack(push, 2)
// Packing on 2 bytes makes the header 6 bytes and an entry 14 bytes, with no padding before the
// DWORD.
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colour_count;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(Resources, IconGroup32512HoldsOne16By16Png) {
    const std::string_view group = resource(32512, RT_GROUP_ICON_W);
    // With one entry the group must be exactly 6 + 14 = 20 bytes, and no other size passes.
    ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + sizeof(IconGroupEntry));
    IconGroupHeader header;
    IconGroupEntry entry;
    std::memcpy(&header, group.data(), sizeof(header));
    std::memcpy(&entry, group.data() + sizeof(header), sizeof(entry));
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.type, 1) << "an icon, not a cursor";
    EXPECT_EQ(header.count, 1);
    EXPECT_EQ(entry.width, 16);
    EXPECT_EQ(entry.height, 16);

    // The entry's id names the RT_ICON resource that holds the image, and its bytes field must
    // equal that resource's size.
    const std::string_view image = resource(entry.id, RT_ICON_W);
    ASSERT_EQ(image.size(), entry.bytes);
    // 33 bytes cover the 8-byte PNG signature and the whole IHDR chunk: a 4-byte length, a 4-byte
    // type, 13 bytes of data and a 4-byte CRC.
    ASSERT_GE(image.size(), 33u);
    EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(image.substr(12, 4), "IHDR");
    // Width and height (big-endian), bit depth 8, colour type 6: RGBA.
    EXPECT_EQ(image.substr(16, 10), std::string_view("\0\0\0\x10\0\0\0\x10\x08\x06", 10));
}

TEST(ResourcesExecutable, IsA64BitGuiProgram) {
    HANDLE file = CreateFileW(executable().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Only the first 4096 bytes are read, so the check that follows makes sure the NT headers lie
    // entirely within what was read.
    std::vector<unsigned char> head(4096);
    DWORD got = 0;
    const BOOL read = ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(read);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, head.data(), sizeof(dos));
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    // The bound uses the 64-bit header size, so a file too short for those headers fails here
    // instead of the copy running past the buffer.
    ASSERT_LE(static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64), got);
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof(nt));
    EXPECT_EQ(nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace vantrel
