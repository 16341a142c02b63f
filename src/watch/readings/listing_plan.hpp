#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantrel {

// Listing /proc costs about as much as reading every held file (with the
// caches cold between scans: 2.4 µs an entry here, 3.1 µs a held read). But
// every new process takes its pid namespace's next pid, and /proc/loadavg
// gives the last one handed out. So where few were handed out since the
// previous listing, a listing reads the pids it knows and the new ones alone,
// and /proc whole only now and then.

// A listing reads /proc whole, and every known process, at least this often.
inline constexpr std::uint32_t WHOLE_LISTING_EVERY = 8;

// What one listing reads.
struct ListingPlan {
    bool whole = true;  // /proc whole; otherwise the known pids and the new ones
    // Every known process read, also those that are never measured (kernel
    // threads): at the first listing and at every WHOLE_LISTING_EVERY-th.
    bool read_all = true;
    // The pids handed out since the previous listing: after `since`, up to and
    // including `until`, wrapping past the largest pid. Unknown when `since`
    // is empty: then any pid may be new.
    std::optional<std::uint32_t> since;
    std::uint32_t until = 0;

    bool is_new(std::uint32_t pid) const {
        if (!since) {
            return true;
        }
        return until >= *since ? pid > *since && pid <= until : pid > *since || pid <= until;
    }
};

// The plan from the last pid handed out before the previous listing and now
// (nothing where unknown), how many processes the listing knows and how many
// listings since the last that read all. Whole and reading all at the first
// listing and at every WHOLE_LISTING_EVERY-th; whole also when the pids have
// wrapped or more were handed out than an eighth of the known processes (at
// least 8: reading each new pid costs more than an entry of the listing).
ListingPlan plan_listing(std::optional<std::uint32_t> previous_last_pid,
                         std::optional<std::uint32_t> last_pid, std::size_t known,
                         std::uint32_t listings_since_read_all);

}  // namespace vantrel
