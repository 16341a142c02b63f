#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "watch/background_worker.hpp"
#include "watch/readings/package_index.hpp"

namespace vantrel {

// Where dpkg keeps its file lists.
inline constexpr const char* DPKG_LISTS_FOLDER = "/var/lib/dpkg/info";

// The top-level folders of `root` that are links into its /usr ("bin" for
// /bin -> usr/bin: Debian's merged /usr).
std::vector<std::string> merged_usr_folders(const std::string& root);

// The index of every <package>.list in the folder, read in the order of
// their names; a list that cannot be read, or is larger than any real one,
// is left out. Empty when the folder cannot be read.
PackageIndex read_package_index(const std::string& folder, std::vector<std::string> merged_folders);

// The folder's identity and last change: dpkg writes each list anew and
// renames it into place, so an installed or removed package changes it.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};

    friend bool operator==(const FolderStamp& a, const FolderStamp& b) {
        return a.device == b.device && a.inode == b.inode &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
};
std::optional<FolderStamp> folder_stamp(const std::string& folder);

// The index of one lists folder, built on a worker thread of its own at the
// first question, and built again when the folder has changed since.
class PackageLists {
  public:
    PackageLists(std::string folder, std::vector<std::string> merged_folders);

    // The package that owns the resolved path ("" for none). Waits for the
    // first index until `deadline` at the latest: nothing when it is not
    // built by then. While a newer index is built, the one before answers.
    std::optional<std::string> package_of(const std::string& path,
                                          std::chrono::steady_clock::time_point deadline);

  private:
    void build(std::optional<FolderStamp> stamp);

    const std::string folder_;
    const std::vector<std::string> merged_;
    std::mutex mutex_;
    std::condition_variable built_;
    std::shared_ptr<const PackageIndex> index_;
    std::optional<FolderStamp> built_from_;
    bool building_ = false;
    // Last, so that it is destroyed first: no build runs on after the rest.
    BackgroundWorker worker_;
};

}  // namespace vantrel
