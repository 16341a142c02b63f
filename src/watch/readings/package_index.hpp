#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel {

// The Debian package that owns each path, from dpkg's file lists
// (/var/lib/dpkg/info/<package>.list: one absolute path a line, the package
// named as dpkg names it, "libc6:amd64" for one of several architectures).
// A Debian system lists about 150,000 paths, so the index is compact: every
// folder once in one string pool, every file name in another, and one sorted
// array of (folder, name, package) entries.
class PackageIndex {
  public:
    // The package whose list holds the path ("" for none); where several do
    // (the folders they share), the one whose list came first. The path is
    // taken as it stands: resolve its links first. A path under a folder that
    // is a link into /usr (Debian's merged /usr: /bin is /usr/bin) is the
    // same as under /usr, whichever form the list and the path have.
    std::string_view package_of(std::string_view path) const;

    std::size_t paths() const { return entries_.size(); }
    // What the index holds in memory, in bytes.
    std::size_t memory_bytes() const;

  private:
    friend class PackageIndexBuilder;

    struct Entry {
        std::uint32_t folder;   // rank in sorted_folders_
        std::uint32_t name;     // offset into names_
        std::uint32_t package;  // offset into packages_
    };

    std::string_view folder_at(std::uint32_t rank) const;
    std::string_view name_at(std::uint32_t offset) const;

    std::vector<std::string> merged_;
    // NUL-terminated texts.
    std::string folders_;
    std::string names_;
    std::string packages_;
    std::vector<std::uint32_t> sorted_folders_;  // offsets into folders_, by text
    std::vector<Entry> entries_;                 // by folder rank, then name
};

// Builds the index from the lists one at a time (parsing apart from reading:
// the caller reads the files). `merged_folders` are the top-level folders that
// are links into /usr on the system ("bin", "sbin", "lib"…).
class PackageIndexBuilder {
  public:
    explicit PackageIndexBuilder(std::vector<std::string> merged_folders);

    // One package's list. Lines that are no absolute path ("", "/.", a text
    // with a NUL) are skipped.
    void add_list(std::string_view package, std::string_view text);

    PackageIndex finish() &&;

  private:
    PackageIndex index_;
    std::unordered_map<std::string, std::uint32_t> folder_ids_;
    std::vector<std::uint32_t> folder_offsets_;  // by id
};

}  // namespace vantrel
