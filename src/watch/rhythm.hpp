#pragma once

#include "watch/sample_window.hpp"

namespace vantrel {

// True when the changes between consecutive samples are steady: all zero, or
// with a population coefficient of variation below RHYTHM_CV_LIMIT. Fewer
// than two samples have no change at all and are not rhythmic.
bool is_rhythmic(const SampleWindow& samples);

}  // namespace vantrel
