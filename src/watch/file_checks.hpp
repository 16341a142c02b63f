#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "watch/background_worker.hpp"
#include "watch/program_origin.hpp"

namespace vantrel {

// A file as the checks tell it apart: a file replaced in place has another
// size or another last write, and so is checked again.
struct FileIdentity {
    std::string path;
    std::uint64_t size = 0;
    // System ticks (Windows: the FILETIME of the last write).
    std::uint64_t last_write = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& file) const noexcept;
};

// More files than a watch ever reports; past it the settled answers are
// forgotten, so that a machine that runs ever new files cannot grow the
// cache without bound.
inline constexpr std::size_t MAX_CHECKED_FILES = 4096;

// The answer of a slow check for each file, computed once per file on a
// worker thread of its own (started at the first file), however many
// processes run the file and however often they are reported.
class FileChecks {
  public:
    // The check, run on the worker only; what it throws counts as an empty
    // answer.
    using Check = std::function<ProgramOrigin(const FileIdentity&)>;

    explicit FileChecks(Check check, std::size_t capacity = MAX_CHECKED_FILES);

    // The file's answer, at once when it is known. Otherwise the file is
    // queued for the worker (once: a file already queued is not queued
    // again), and the caller waits until `deadline` at the latest: an answer
    // not ready then comes back unsettled, and is kept for a later call. A
    // deadline already past never waits.
    ProgramOrigin answer(const FileIdentity& file, std::chrono::steady_clock::time_point deadline);

  private:
    void run_check(const FileIdentity& file);

    Check check_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable settled_;
    // Nothing while the file's check is queued or running.
    std::unordered_map<FileIdentity, std::optional<ProgramOrigin>, FileIdentityHash> known_;
    // Last, so that it is destroyed first: no job runs on after the rest.
    BackgroundWorker worker_;
};

}  // namespace vantrel
