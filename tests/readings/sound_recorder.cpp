// A program that records for a while and then goes on running without
// recording, as a push-to-talk assistant does: each line "record MS" on its
// standard input opens a recording stream on the source named by its
// argument, holds it for MS milliseconds, closes it and answers
// "stopped". It ends when its standard input closes.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound_recorder SOURCE\n");
        return 2;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("record ", 0) != 0) {
            continue;
        }
        const auto length = std::chrono::milliseconds(std::stoi(line.substr(7)));
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "sound_recorder", PA_STREAM_RECORD, argv[1],
                                          "a short recording", &spec, nullptr, nullptr, &error);
        if (stream == nullptr) {
            std::cout << "failed " << pa_strerror(error) << std::endl;
            continue;
        }
        // The server keeps the stream whether or not it is read; reading
        // null-source streams opened in quick succession can block for good.
        std::this_thread::sleep_for(length);
        pa_simple_free(stream);
        std::cout << "stopped" << std::endl;
    }
    return 0;
}
