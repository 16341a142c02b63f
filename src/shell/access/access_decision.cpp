#include "shell/access/access_decision.hpp"

namespace vantrel::shell {

bool is_granted(const AccessTable& table, std::string_view window, std::string_view page_url,
                PageOperation operation) {
    const auto origin = origin_of(page_url);
    if (!origin) {
        return false;
    }
    for (const AccessGrant& grant : table.grants) {
        if (grant.operation == operation && grant.window == window && grant.pages == *origin) {
            return true;
        }
    }
    return false;
}

}  // namespace vantrel::shell
