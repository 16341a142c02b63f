// Temporary: the Windows program readings (the image path and the version
// resource) replace this file; until then a finding names no program.
#include "watch/readings.hpp"

namespace vantrel {

ProgramInfo read_program(std::uint32_t) {
    return {};
}

}  // namespace vantrel
