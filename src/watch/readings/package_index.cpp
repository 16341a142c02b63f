/*
 * Builds and queries a compact map from absolute file paths to the dpkg package whose list names
 * them. PackageIndexBuilder::add_list splits each list line into a folder and a file name. It
 * stores each distinct folder once in folders_ under a builder-local id, each name in names_, and
 * one Entry per line. finish, called once on an rvalue builder, sorts the folders by text,
 * renumbers every entry from folder id to folder rank, sorts and deduplicates the entries and
 * repacks names_. package_of splits the queried path the same way, then does two binary searches:
 * one for the folder's rank, one for the (rank, name) entry.
 */
#include "watch/readings/package_index.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace vantrel {
namespace {

// Offsets are 32 bits: a pool stops growing short of that (a real system's
// lists hold about 10 MB).
constexpr std::size_t LARGEST_POOL = std::numeric_limits<std::uint32_t>::max();

// Prefix put before a path whose first folder is merged, so that "/bin/ls" and "/usr/bin/ls" file
// under the same folder text.
constexpr std::string_view USR = "/usr";

// Whether the path's first folder is one of the links into /usr.
bool under_merged_folder(std::string_view path, const std::vector<std::string>& merged) {
    // Searching from index 1 skips the leading slash. For "/bin/ls" the end is 4 and the first
    // folder is "bin"; for "/ls" there is no second slash, so the whole rest, "ls", is compared.
    const std::size_t end = path.find('/', 1);
    const std::string_view first = path.substr(1, end == std::string_view::npos ? end : end - 1);
    return std::find(merged.begin(), merged.end(), first) != merged.end();
}

// Appends the text and its NUL; false, and nothing appended, when the pool is full.
bool append(std::string& pool, std::string_view text, std::uint32_t& offset) {
    // Written as a subtraction so nothing overflows: the pool never exceeds LARGEST_POOL, so the
    // difference is the room left, and the +1 counts the NUL. Every offset handed out therefore
    // fits in 32 bits.
    if (text.size() + 1 > LARGEST_POOL - pool.size()) {
        return false;
    }
    offset = static_cast<std::uint32_t>(pool.size());
    pool.append(text);
    pool.push_back('\0');
    return true;
}

// The folder and the file name of an absolute path, the folder as the index
// files it (under /usr for a merged one); false when the path names no file.
bool split(std::string_view path, const std::vector<std::string>& merged, std::string& folder,
           std::string_view& name) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    const std::size_t last = path.rfind('/');
    name = path.substr(last + 1);
    // A trailing slash leaves an empty name, and "/." names the root itself; neither gives a file
    // entry.
    if (name.empty() || name == ".") {
        return false;
    }
    // Worked through: "/usr/bin/ls" gives name "ls" and folder "/usr/bin". "/bin" with "bin"
    // merged gives name "bin" and folder "/usr" + "" = "/usr", the same as "/usr/bin" itself.
    // "/ls" gives the empty folder.
    folder.assign(under_merged_folder(path, merged) ? USR : std::string_view());
    folder.append(path.substr(0, last));
    return true;
}

}  // namespace

// The rank indexes sorted_folders_, which finish fills; the view ends at the pool's NUL.
std::string_view PackageIndex::folder_at(std::uint32_t rank) const {
    return std::string_view(folders_.data() + sorted_folders_[rank]);
}

std::string_view PackageIndex::name_at(std::uint32_t offset) const {
    return std::string_view(names_.data() + offset);
}

std::string_view PackageIndex::package_of(std::string_view path) const {
    std::string folder;
    std::string_view name;
    // A path holding a NUL is refused, since add_list skips such lines and none can be stored; the
    // pool's texts also end at their first NUL.
    if (path.find('\0') != std::string_view::npos || !split(path, merged_, folder, name)) {
        return {};
    }
    // Plain iterators, not a view of the ranks: clang before 15 cannot
    // compile libstdc++'s views (GCC bug 102807), and the fuzz build is clang's.
    const auto found =
        std::lower_bound(sorted_folders_.begin(), sorted_folders_.end(), std::string_view(folder),
                         [this](std::uint32_t offset, std::string_view key) {
                             return std::string_view(folders_.data() + offset) < key;
                         });
    // The found position is the rank, the same number that finish wrote into every entry of this
    // folder.
    const auto rank = static_cast<std::uint32_t>(found - sorted_folders_.begin());
    // lower_bound gives only the first folder not below the key; a different text there means the
    // folder is not in the index.
    if (found == sorted_folders_.end() || folder_at(rank) != folder) {
        return {};
    }
    // Entries are ordered as finish's stable sort left them, by folder rank then name, and only
    // one was kept per pair, so at most one can match.
    const auto entry = std::lower_bound(
        entries_.begin(), entries_.end(), std::pair(rank, name),
        [this](const Entry& e, const std::pair<std::uint32_t, std::string_view>& key) {
            return e.folder != key.first ? e.folder < key.first : name_at(e.name) < key.second;
        });
    if (entry == entries_.end() || entry->folder != rank || name_at(entry->name) != name) {
        return {};
    }
    return std::string_view(packages_.data() + entry->package);
}

// Counts capacities rather than sizes, so space reserved but unused is included; sizeof(*this)
// covers the containers' own headers.
std::size_t PackageIndex::memory_bytes() const {
    std::size_t bytes = sizeof(*this) + folders_.capacity() + names_.capacity() +
                        packages_.capacity() + sorted_folders_.capacity() * sizeof(std::uint32_t) +
                        entries_.capacity() * sizeof(Entry);
    for (const std::string& folder : merged_) {
        bytes += sizeof(folder) + folder.capacity();
    }
    return bytes;
}

PackageIndexBuilder::PackageIndexBuilder(std::vector<std::string> merged_folders) {
    index_.merged_ = std::move(merged_folders);
}

void PackageIndexBuilder::add_list(std::string_view package, std::string_view text) {
    std::uint32_t package_offset = 0;
    // A package whose name holds a NUL, or does not fit in the pool, is dropped whole, with none
    // of its lines.
    if (package.find('\0') != std::string_view::npos ||
        !append(index_.packages_, package, package_offset)) {
        return;
    }
    std::string folder;
    std::string_view name;
    // Lines are split on '\n' only. A last line without a newline still counts, and start = end +
    // 1 steps past the newline, ending the loop once start passes the text's size.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find('\0') != std::string_view::npos ||
            !split(line, index_.merged_, folder, name)) {
            continue;
        }
        auto [found, added] =
            folder_ids_.try_emplace(folder, static_cast<std::uint32_t>(folder_offsets_.size()));
        if (added) {
            std::uint32_t offset = 0;
            if (!append(index_.folders_, folder, offset)) {
                // The id is taken back when the folder cannot be stored, so ids keep matching
                // positions in folder_offsets_.
                folder_ids_.erase(found);
                continue;
            }
            folder_offsets_.push_back(offset);
        }
        std::uint32_t name_offset = 0;
        if (!append(index_.names_, name, name_offset)) {
            continue;
        }
        // Each entry gets its own copy of the name, even when the same name was stored before;
        // finish drops the copies of removed entries.
        index_.entries_.push_back({found->second, name_offset, package_offset});
    }
}

PackageIndex PackageIndexBuilder::finish() && {
    PackageIndex& index = index_;
    // Example: folders met as "/usr/bin" (id 0) and then "/etc" (id 1) sort to by_text [1, 0]. So
    // rank_of[1] is 0, rank_of[0] is 1, and sorted_folders_ lists the offset of /etc first.
    std::vector<std::uint32_t> by_text(folder_offsets_.size());
    std::iota(by_text.begin(), by_text.end(), std::uint32_t{0});
    const auto folder_text = [&](std::uint32_t id) {
        return std::string_view(index.folders_.data() + folder_offsets_[id]);
    };
    std::sort(by_text.begin(), by_text.end(),
              [&](std::uint32_t a, std::uint32_t b) { return folder_text(a) < folder_text(b); });
    std::vector<std::uint32_t> rank_of(by_text.size());
    index.sorted_folders_.resize(by_text.size());
    for (std::uint32_t rank = 0; rank < by_text.size(); ++rank) {
        rank_of[by_text[rank]] = rank;
        index.sorted_folders_[rank] = folder_offsets_[by_text[rank]];
    }
    // Until here entries held builder ids; after this their folder field is the rank that
    // package_of searches for.
    for (PackageIndex::Entry& entry : index.entries_) {
        entry.folder = rank_of[entry.folder];
    }
    // Stable, so that of a path in several lists the first list's entry stays.
    const auto before = [&](const PackageIndex::Entry& a, const PackageIndex::Entry& b) {
        return a.folder != b.folder ? a.folder < b.folder
                                    : index.name_at(a.name) < index.name_at(b.name);
    };
    std::stable_sort(index.entries_.begin(), index.entries_.end(), before);
    const auto same = [&](const PackageIndex::Entry& a, const PackageIndex::Entry& b) {
        return a.folder == b.folder && index.name_at(a.name) == index.name_at(b.name);
    };
    // unique keeps the first entry of each run of equal (rank, name) entries, and the stable sort
    // made that the one from the earliest list.
    index.entries_.erase(std::unique(index.entries_.begin(), index.entries_.end(), same),
                         index.entries_.end());
    index.entries_.shrink_to_fit();
    // The names of the entries dropped (the folders that many lists share)
    // go too.
    std::string names;
    // Rebuilding cannot run out of room: each kept entry had its own name in the old pool, so the
    // new pool is never larger.
    for (PackageIndex::Entry& entry : index.entries_) {
        append(names, index.name_at(entry.name), entry.name);
    }
    index.names_ = std::move(names);
    index.folders_.shrink_to_fit();
    index.names_.shrink_to_fit();
    index.packages_.shrink_to_fit();
    // The builder's lookup tables are emptied because the built index does not use them; index is
    // a reference to index_, which is moved out whole.
    folder_ids_.clear();
    folder_offsets_.clear();
    return std::move(index_);
}

}  // namespace vantrel
