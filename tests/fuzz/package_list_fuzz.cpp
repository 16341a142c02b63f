// Feeds arbitrary bytes, as dpkg's file list of a package, to the package
// index: its first half as the list of one package, then the whole as the
// list of another. Each path is looked up as listed, in its other form under
// the merged /usr, with a byte added and cut in half, against a plain map of
// the paths.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.hpp"
#include "watch/readings/package_index.hpp"

namespace {

using vantrel::fuzz::check;

const std::vector<std::string> MERGED = {"bin", "lib", "lib64", "sbin"};

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// The path as the index files it: under /usr for a folder linked there;
// empty for a line that names no file.
std::string filed(std::string_view path) {
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) {
        return {};
    }
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == ".") {
        return {};
    }
    const std::string_view first = path.substr(1, path.find('/', 1) - 1);
    for (const std::string& merged : MERGED) {
        if (first == merged) {
            return "/usr" + std::string(path);
        }
    }
    return std::string(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> lines = lines_of(text);
    const std::size_t half = lines.size() / 2;
    const std::string_view first_half =
        half == 0 ? std::string_view()
                  : text.substr(0, static_cast<std::size_t>(lines[half - 1].data() +
                                                            lines[half - 1].size() - text.data()));

    vantrel::PackageIndexBuilder builder(MERGED);
    builder.add_list("first", first_half);
    builder.add_list("second:amd64", text);
    const vantrel::PackageIndex index = std::move(builder).finish();

    // Where a path is in both lists, the one that came first owns it.
    std::map<std::string, std::string_view> owners;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const std::string path = filed(lines[i]); !path.empty()) {
            owners.try_emplace(path, i < half ? "first" : "second:amd64");
        }
    }
    check(index.paths() == owners.size());
    const auto owner = [&](std::string_view path) {
        const auto found = owners.find(filed(path));
        return found == owners.end() ? std::string_view() : found->second;
    };
    for (const std::string_view line : lines) {
        const std::string line_text(line);
        for (const std::string& path :
             {line_text, "/usr" + line_text,
              line_text.starts_with("/usr/") ? line_text.substr(4) : line_text + "/",
              line_text + "x", line_text.substr(0, line_text.size() / 2)}) {
            check(index.package_of(path) == owner(path));
        }
    }
    return 0;
}
