// Writes the page API script or the bridge script, for the script's own
// tests under node (bridge_script_test.js).
//   bridge_script_dump page
//   bridge_script_dump bridge <own-origin> <post-function>
//   bridge_script_dump refusing <window-label>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/bridge/bridge_script.hpp"

int main(int argc, char** argv) {
    std::string script;
    if (argc == 2 && std::strcmp(argv[1], "page") == 0) {
        script = vantrel::shell::page_api_script();
    } else if (argc == 4 && std::strcmp(argv[1], "bridge") == 0) {
        script = vantrel::shell::bridge_world_script(argv[2], argv[3]);
    } else if (argc == 3 && std::strcmp(argv[1], "refusing") == 0) {
        script = vantrel::shell::refusing_bridge_script(argv[2]);
    } else {
        std::fprintf(stderr,
                     "usage: %s page | bridge <own-origin> <post-function> | refusing <label>\n",
                     argv[0]);
        return 2;
    }
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
}
