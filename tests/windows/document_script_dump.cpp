// Writes the document script that the Windows engines add to every frame,
// for its tests under node (document_script_test.js).
#include <cstdio>
#include <string>

#include "config/app_config_builder.hpp"
#include "shell/access/page_url.hpp"
#include "shell/platform/windows/engine_options.hpp"

int main() {
    const vantrel::shell::AppConfig config = vantrel::config::build_app_config();
    vantrel::shell::PageSetup page;
    page.start_url = config.frontend.url;
    page.own_origin = vantrel::shell::serialise_origin(config.frontend.origin);
    const std::string script =
        vantrel::shell::platform::engine_options(config, config.windows.front(), page, "")
            .document_script;
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
}
