#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// Where one consent store lies: a hive and the path of its ConsentStore key.
struct ConsentStoreRoot {
    HKEY hive = nullptr;
    std::wstring path;
};

// The system's two: Windows keeps the desktop programs' entries under
// HKEY_CURRENT_USER on some builds and HKEY_LOCAL_MACHINE on others.
std::vector<ConsentStoreRoot> system_consent_stores();

// The executable paths that the consent stores say use the microphone and the
// camera now (ConsentStore\microphone\NonPackaged and ...\webcam\NonPackaged,
// parsed by consent_paths_in_use). Read at the first call; after that only
// when a store changed (RegNotifyChangeKeyValue with an event, on the store or,
// while it does not exist, the nearest of the two keys above it), or at every
// fifth call while a store cannot be watched at all.
class ConsentStoreWatch {
  public:
    explicit ConsentStoreWatch(std::vector<ConsentStoreRoot> roots);
    ConsentStoreWatch(const ConsentStoreWatch&) = delete;
    ConsentStoreWatch& operator=(const ConsentStoreWatch&) = delete;
    ~ConsentStoreWatch();

    struct InUse {
        std::vector<std::string> microphone;  // UTF-8, each once
        std::vector<std::string> webcam;
    };
    const InUse& in_use();

    // How many stores a change notice is registered for now.
    std::size_t watched() const;

    // How many times the stores have been read: a new count after in_use()
    // means that what it says may have changed.
    std::uint64_t reads() const { return reads_; }

  private:
    struct Watch {
        ConsentStoreRoot root;
        HKEY key = nullptr;  // the key the notice is registered on
        HANDLE changed = nullptr;
        bool armed = false;
    };
    static void arm(Watch& watch);
    InUse read() const;

    std::vector<Watch> watches_;
    InUse last_;
    unsigned calls_since_read_ = 0;
    std::uint64_t reads_ = 0;
};

}  // namespace vantrel
