#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "watch/json_fwd.hpp"

namespace vantrel {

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
