/*
 * Builds an index from dpkg's per-package .list files and answers which package owns a path,
 * building again when the lists folder's stamp changes. package_of compares the current stamp with
 * the one the index was built from, posts a build to the worker only while none is running, and
 * waits on the condition variable until an index exists or the deadline passes. build swaps in the
 * new index under the mutex and wakes the waiters. Readers hold the index through a shared_ptr, so
 * a swap does not free one that is still being queried.
 */
#include "watch/platform/linux/package_lists.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace vantrel {
namespace {

// The folders that Debian's merged /usr turns into links ("The merged /usr
// transition", Debian wiki).
constexpr const char* MERGEABLE_FOLDERS[] = {"bin", "sbin", "lib", "lib32", "lib64", "libx32"};
constexpr std::string_view LIST_SUFFIX = ".list";
// The largest list on a full Debian system is a few MB.
constexpr off_t LARGEST_LIST = 64 << 20;

std::vector<std::string> list_names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        // The size check leaves out a file named just ".list", which would give an empty package
        // name.
        if (name.size() > LIST_SUFFIX.size() && name.ends_with(LIST_SUFFIX)) {
            names.emplace_back(name);
        }
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// The whole file, or nothing when it cannot be read or is too large.
std::optional<std::string> read_list(int folder_fd, const std::string& name) {
    // O_NOFOLLOW refuses a list that is a symlink; S_ISREG below refuses other non-regular files.
    const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= LARGEST_LIST) {
        text.emplace(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t got = 0;
        while (got < text->size()) {
            const ssize_t part = ::read(fd, text->data() + got, text->size() - got);
            if (part < 0 && errno == EINTR) {
                continue;
            }
            if (part <= 0) {
                // A read error also lands here, and the text keeps the bytes read so far.
                break;  // shorter than it was: keep what it holds now
            }
            got += static_cast<std::size_t>(part);
        }
        text->resize(got);
    }
    ::close(fd);
    return text;
}

}  // namespace

std::vector<std::string> merged_usr_folders(const std::string& root) {
    std::vector<std::string> merged;
    for (const char* name : MERGEABLE_FOLDERS) {
        char target[256];
        const std::string link = root + "/" + name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target));
        // A link text that fills all 256 bytes may have been cut, so it is skipped.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(target)) {
            continue;
        }
        const std::string_view text(target, static_cast<std::size_t>(length));
        // Both relative and absolute targets count: for "bin", "usr/bin" and "/usr/bin" match,
        // while "/usr/local/bin" does not.
        if (text == std::string("usr/") + name || text == std::string("/usr/") + name) {
            merged.emplace_back(name);
        }
    }
    return merged;
}

PackageIndex read_package_index(const std::string& folder,
                                std::vector<std::string> merged_folders) {
    PackageIndexBuilder builder(std::move(merged_folders));
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        return std::move(builder).finish();
    }
    for (const std::string& name : list_names(folder)) {
        if (std::optional<std::string> text = read_list(folder_fd, name)) {
            // Strips ".list", so "coreutils.list" is added as the package "coreutils".
            builder.add_list(std::string_view(name).substr(0, name.size() - LIST_SUFFIX.size()),
                             *text);
        }
    }
    ::close(folder_fd);
    return std::move(builder).finish();
}

std::optional<FolderStamp> folder_stamp(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FolderStamp{info.st_dev, info.st_ino, info.st_mtim};
}

PackageLists::PackageLists(std::string folder, std::vector<std::string> merged_folders)
    : folder_(std::move(folder)), merged_(std::move(merged_folders)) {}

std::optional<std::string> PackageLists::package_of(
    const std::string& path, std::chrono::steady_clock::time_point deadline) {
    // Taken before the build reads the folder: a change while it reads is
    // seen at the next question.
    const std::optional<FolderStamp> stamp = folder_stamp(folder_);
    std::unique_lock lock(mutex_);
    // Starts a build when none is running and there is either no index yet or a changed folder
    // stamp. A stamp of nothing on both sides counts as unchanged.
    if (!building_ && (!index_ || stamp != built_from_)) {
        building_ = worker_.post([this, stamp] { build(stamp); });
    }
    // Returns at once when an index exists, even while a newer one is being built, so only the
    // first question ever waits.
    built_.wait_until(lock, deadline, [this] { return index_ != nullptr; });
    if (!index_) {
        return std::nullopt;
    }
    // Copying the pointer lets the lookup run without the mutex while a build replaces index_.
    const std::shared_ptr<const PackageIndex> index = index_;
    lock.unlock();
    return std::string(index->package_of(path));
}

void PackageLists::build(std::optional<FolderStamp> stamp) {
    std::shared_ptr<const PackageIndex> index;
    try {
        index = std::make_shared<const PackageIndex>(read_package_index(folder_, merged_));
    } catch (...) {
        // Out of memory: the index before stays, and the next question builds again.
    }
    {
        std::lock_guard lock(mutex_);
        if (index) {
            index_ = std::move(index);
            built_from_ = stamp;
        }
        building_ = false;
    }
    // Also wakes the waiters when the build failed; they recheck index_ and keep waiting until
    // their deadline.
    built_.notify_all();
}

}  // namespace vantrel
