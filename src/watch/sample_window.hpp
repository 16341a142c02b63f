#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "watch/watch_constants.hpp"

namespace vantrel {

// The latest working-set readings of one process, oldest first. Fixed
// storage: a history record allocates nothing for its samples.
class SampleWindow {
  public:
    // Appends a reading, dropping the oldest when the window is full.
    void push(std::uint64_t reading) {
        if (size_ == values_.size()) {
            std::copy(values_.begin() + 1, values_.end(), values_.begin());
            --size_;
        }
        values_[size_++] = reading;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint64_t operator[](std::size_t i) const { return values_[i]; }
    std::uint64_t back() const { return values_[size_ - 1]; }
    const std::uint64_t* begin() const { return values_.data(); }
    const std::uint64_t* end() const { return values_.data() + size_; }

  private:
    std::array<std::uint64_t, SAMPLE_WINDOW> values_{};
    std::size_t size_ = 0;
};

}  // namespace vantrel
