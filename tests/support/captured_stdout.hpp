#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "watch/diagnostics.hpp"

namespace vantrel::testing {

// Sends the process's standard output to a temporary file while it lives.
// text() waits for the diagnostics writer, so every line queued before the
// call is in it.
class CapturedStdout {
  public:
    CapturedStdout() {
        flush_lines(std::chrono::seconds(5));
        std::fflush(stdout);
        char path[] = "/tmp/vantrel-stdout-XXXXXX";
        file_ = mkstemp(path);
        if (file_ < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        unlink(path);
        saved_ = dup(STDOUT_FILENO);
        dup2(file_, STDOUT_FILENO);
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    ~CapturedStdout() {
        flush_lines(std::chrono::seconds(5));
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(file_);
    }

    std::string text() const {
        flush_lines(std::chrono::seconds(5));
        std::string content;
        char buffer[4096];
        off_t offset = 0;
        for (ssize_t n; (n = pread(file_, buffer, sizeof buffer, offset)) > 0; offset += n) {
            content.append(buffer, static_cast<std::size_t>(n));
        }
        return content;
    }

  private:
    int file_ = -1;
    int saved_ = -1;
};

}  // namespace vantrel::testing
