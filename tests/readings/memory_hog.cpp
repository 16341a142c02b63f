// A child process for the live tests: touches the given number of MiB, says
// "ready" on its standard output, then waits until its standard input
// closes and exits. Portable, so that the same helper serves both systems.
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (mib < 0 || mib > 4096) {
        return 2;
    }
    const std::size_t bytes = static_cast<std::size_t>(mib) << 20;
    std::unique_ptr<char[]> block(new char[bytes + 1]);
    // Every page written, so that it becomes part of the working set.
    volatile char* pages = block.get();
    for (std::size_t offset = 0; offset < bytes; offset += 4096) {
        pages[offset] = 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
    }
    return pages[0] == 1 || bytes == 0 ? 0 : 1;
}
