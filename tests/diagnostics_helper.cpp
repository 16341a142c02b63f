// A fresh process for each diagnostics case: the writer thread starts with the
// first line, so a case must not inherit one from earlier tests.
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "watch/diagnostics.hpp"

using namespace std::chrono_literals;
using namespace vantrel;

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "lines") {
        write_line("MONITOR CONNECTED: \\\\.\\DISPLAY2");
        write_line("[Monitor] Baseline captured");
        return flush_lines(5s) ? 0 : 1;
    }
    if (mode == "streams") {
        write_line("before");
        set_diagnostic_stream(LineStream::standard_error);
        write_line("diagnostic");
        write_line_to(LineStream::standard_output, "data");
        return flush_lines(5s) ? 0 : 1;
    }
    if (mode == "log" && argc > 2) {
        set_log_file(argv[2]);
        write_line("first");
        write_line_to(LineStream::standard_error, "second");
        return flush_lines(5s) ? 0 : 1;
    }
    if (mode == "one-line") {
        write_line("nobody reads this");
        return flush_lines(5s) ? 0 : 1;
    }
    if (mode == "stalled") {
        alarm(20);  // a blocked caller is killed, and the test sees the signal
        const std::string line(1000, 'x');
        for (int i = 0; i < 10000; ++i) {
            write_line(line);
        }
        return flush_lines(100ms) ? 1 : 0;  // the queue should still hold lines
    }
    if (mode == "reader-gone") {
        return wait_for_output_reader_gone(10s) ? 0 : 1;
    }
    if (mode == "reader-stays") {
        return wait_for_output_reader_gone(50ms) ? 1 : 0;
    }
    return 2;
}
