/*
 * Decides whether a process's working-set readings change steadily, from the mean and population
 * deviation of the absolute changes between neighbouring samples.
 */
#include "watch/rhythm.hpp"

#include <cmath>
#include <cstddef>

namespace vantrel {
namespace {

double interval(const SampleWindow& samples, std::size_t i) {
    // Converted before subtracting, so a fall gives its size rather than an unsigned wrap.
    return std::fabs(static_cast<double>(samples[i + 1]) - static_cast<double>(samples[i]));
}

}  // namespace

bool is_rhythmic(const SampleWindow& samples) {
    if (samples.size() < 2) {
        return false;
    }
    const std::size_t n = samples.size() - 1;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += interval(samples, i);
    }
    const double mean = sum / static_cast<double>(n);
    // Returning here also avoids dividing by zero below.
    if (mean == 0.0) {
        return true;
    }
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double deviation = interval(samples, i) - mean;
        squares += deviation * deviation;
    }
    // Changes 10, 10, 16: mean 12, deviation about 2.83, cv about 0.24.
    const double cv = std::sqrt(squares / static_cast<double>(n)) / mean;
    return cv < RHYTHM_CV_LIMIT;
}

}  // namespace vantrel
