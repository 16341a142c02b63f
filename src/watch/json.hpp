#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel {

// Keys keep their insertion order, which the page's payloads rely on.
using Json = nlohmann::ordered_json;

// Compact form: no white space, strings escaped as JSON requires and
// everything else written as UTF-8; invalid UTF-8 becomes U+FFFD rather than
// throwing, so no system-provided text can make serialisation fail.
std::string to_compact_text(const Json& value);

// A JSON array of the records' object forms, in list order; [] when empty.
template <class Record>
Json to_json_array(const std::vector<Record>& records) {
    Json array = Json::array();
    for (const Record& record : records) {
        array.push_back(to_json(record));
    }
    return array;
}

}  // namespace vantrel
