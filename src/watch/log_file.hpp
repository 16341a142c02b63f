#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace vantrel {

// A log never grows past this; one older file is kept beside it.
inline constexpr std::uint64_t MAX_LOG_BYTES = std::uint64_t{1} << 20;

// Appends text to a file of at most `max_bytes`. When the next text would
// make it larger, the file becomes `<path>.1`, replacing the older one, and
// a new file begins. A text longer than `max_bytes` alone keeps only its
// first `max_bytes` bytes. Failures are silent: the log is a copy of lines
// that also go to the program's streams.
class RotatingLog {
  public:
    RotatingLog(std::filesystem::path path, std::uint64_t max_bytes);

    // False when the text could not be written.
    bool append(std::string_view text);

  private:
    bool open();
    void rotate();

    std::filesystem::path path_;
    std::uint64_t max_bytes_;
    std::ofstream file_;
    std::uint64_t size_ = 0;
};

// The older file that a full log is moved to.
std::filesystem::path older_log_path(const std::filesystem::path& path);

}  // namespace vantrel
