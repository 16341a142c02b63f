// A child process for the live tests: touches the given number of MiB, says
// "ready" on its standard output, then reads commands from its standard
// input until it closes: "grow N" touches N more MiB at once and answers
// "grown". Portable, so that the same helper serves both systems.
//
// With "--fork" (POSIX only) it forks once its memory is touched, says
// "child <pid>", and the child carries on: a process that holds all its
// memory from the moment it exists, so no scan can catch it half-filled.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Allocates and writes every page, so that the block becomes part of the working set.
std::unique_ptr<char[]> touch(long mib) {
    const std::size_t bytes = static_cast<std::size_t>(mib) << 20;
    std::unique_ptr<char[]> block(new char[bytes + 1]);
    volatile char* pages = block.get();
    for (std::size_t offset = 0; offset < bytes; offset += 4096) {
        pages[offset] = 1;
    }
    return block;
}

bool valid(long mib) {
    return mib >= 0 && mib <= 4096;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (!valid(mib)) {
        return 2;
    }
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.push_back(touch(mib));
    bool forked_child = false;
#if !defined(_WIN32)
    if (argc > 2 && std::strcmp(argv[2], "--fork") == 0) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            return 3;
        }
        if (child > 0) {
            // The parent speaks for both, so that the lines come in order.
            std::printf("child %d\nready\n", static_cast<int>(child));
            std::fflush(stdout);
            int status = 0;
            waitpid(child, &status, 0);
            return 0;
        }
        forked_child = true;
    }
#endif
    if (!forked_child) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strncmp(line, "grow ", 5) == 0) {
            const long more = std::strtol(line + 5, nullptr, 10);
            if (valid(more)) {
                blocks.push_back(touch(more));
                std::fputs("grown\n", stdout);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
