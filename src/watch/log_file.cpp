/*
 * Writes a size-capped log with one rotation. `append` trims oversized text, opens lazily, rotates
 * when the write would pass the cap, then writes, flushes and adds to `size_`.
 */
#include "watch/log_file.hpp"

#include <system_error>

namespace vantrel {

std::filesystem::path older_log_path(const std::filesystem::path& path) {
    std::filesystem::path older = path;
    older += ".1";
    return older;
}

RotatingLog::RotatingLog(std::filesystem::path path, std::uint64_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {}

bool RotatingLog::open() {
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    file_.open(path_, std::ios::binary | std::ios::app);
    if (!file_.is_open()) {
        return false;
    }
    const auto size = std::filesystem::file_size(path_, error);
    // Counting from the file's real size lets a reopened log keep its cap; an unreadable size
    // counts as 0.
    size_ = error ? 0 : size;
    return true;
}

void RotatingLog::rotate() {
    file_.close();
    std::error_code error;
    // Renaming replaces any earlier `.1` file.
    std::filesystem::rename(path_, older_log_path(path_), error);
    if (error) {
        // Without the older file the log still must not grow past its cap.
        std::filesystem::remove(path_, error);
    }
    size_ = 0;
}

bool RotatingLog::append(std::string_view text) {
    if (text.size() > max_bytes_) {
        text = text.substr(0, static_cast<std::size_t>(max_bytes_));
    }
    if (!file_.is_open() && !open()) {
        return false;
    }
    // With a 1,048,576-byte cap, size_ 1,048,000 and 600 bytes of text: 1,048,600 passes the cap,
    // so rotate first; text that lands exactly on the cap is kept.
    if (size_ + text.size() > max_bytes_) {
        rotate();
        if (!open()) {
            return false;
        }
    }
    // Flushed at once: a crash right after must not lose the line.
    file_.write(text.data(), static_cast<std::streamsize>(text.size()));
    file_.flush();
    // Closing after a failure makes the next append reopen and re-read the size.
    if (!file_) {
        file_.close();
        return false;
    }
    size_ += text.size();
    return true;
}

}  // namespace vantrel
