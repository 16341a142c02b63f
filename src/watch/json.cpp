/*
 * Dumps compactly, non-ASCII unescaped, invalid UTF-8 replaced.
 */
#include "watch/json.hpp"

namespace vantrel {

std::string to_compact_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vantrel
