// On the Windows build (under Wine here, with an X display), each reading of
// a scan beside the process reading, in this order: the check of who vouches
// for a program, for the signed copies that sign_programs.sh --bench writes
// beside this program (a small signed file, one of 60 MiB whose whole hash is
// checked, one of 100 MiB past the largest file whose hash is checked, and a
// small unsigned one); the capture reading; the machine record; a whole scan
// that finds nothing; the window reading.
//
//   sign_programs.sh --bench versioned_hog.exe DIR_OF_THIS_PROGRAM
//   readings_bench.exe [ROUNDS] [processes]
//
// With "processes" it times only the scan with one call a scan against the
// scan on Toolhelp with three calls a process, at 50, 200 and 1,000 processes.
//
// Google Benchmark is not built for Windows here, so this is a small harness
// of its own (windows_bench_harness.hpp): wall-clock time per call, which
// includes the work that Wine's server does for the caller, as the median of
// ROUNDS (default 9) rounds in which the readings take turns. The figures that
// count are the other readings divided by the process reading in the same
// round. Each topic is a file of its own: windows_machine_bench.cpp (the
// signature check, the capture reading, the machine record),
// windows_scan_bench.cpp (the scans), windows_window_bench.cpp (the windows).
#include <algorithm>
#include <cstdlib>
#include <string>

#include "watch/diagnostics.hpp"
#include "windows_bench_harness.hpp"

int main(int argc, char** argv) {
    namespace bench = vantrel::bench;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (argc > 2 && std::string(argv[2]) == "processes") {
        bench::compare_process_listings(rounds);
        return 0;
    }
    // Each check logs a line: away from the tables.
    vantrel::set_diagnostic_stream(vantrel::LineStream::standard_error);
    bench::compare_signature_checks(rounds);
    bench::compare_capture_reading(rounds);
    bench::compare_machine_reading(rounds);
    bench::compare_scans_without_finding(rounds);
    return bench::compare_window_readings(rounds) ? 0 : 1;
}
