/*
 * Turns a ProgramInfo into a JSON object with one key per field. Every field is written, even when
 * it is empty because the value is unknown.
 */
#include "watch/program_info.hpp"

#include "watch/json.hpp"

namespace vantrel {

Json to_json(const ProgramInfo& program) {
    Json object = Json::object();
    object["path"] = program.path;
    object["description"] = program.description;
    object["product"] = program.product;
    object["company"] = program.company;
    object["original_name"] = program.original_name;
    object["signer"] = program.signer;
    object["signature"] = program.signature;
    object["package"] = program.package;
    return object;
}

}  // namespace vantrel
