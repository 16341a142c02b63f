// What a scan reads beside the processes, each against the process reading
// in the same rounds: the check of who vouches for a program (check_signature,
// once per file in the program) for the signed copies that
// tests/windows/sign_programs.sh --bench writes beside this program; the
// capture reading (who records or holds a camera) with an empty consent store
// and with one of 40 programs in it using both; the machine record (cameras
// and session) with 0 and 3 cameras registered.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readings/windows_cameras.hpp"
#include "readings/windows_child.hpp"
#include "readings/windows_consent.hpp"
#include "watch/platform/windows/consent_store_watch.hpp"
#include "watch/platform/windows/machine_readings.hpp"
#include "watch/platform/windows/signature_check.hpp"
#include "watch/readings.hpp"
#include "windows_bench_harness.hpp"

namespace vantrel::bench {
namespace {

std::size_t cameras_read = 0;

void machine_reading() {
    const std::optional<MachineRecord> record = read_machine_record();
    cameras_read = record ? record->cameras.size() : 0;
}

std::size_t capture_users = 0;

void capture_reading() {
    capture_users = read_capture_use().users.size();
}

// One whole read of the consent stores, as after a change notice.
void consent_store_read() {
    ConsentStoreWatch watch(system_consent_stores());
    (void)watch.in_use();
}

// The entries of `programs` programs in HKEY_CURRENT_USER's consent store, of
// which the first, `user` running, uses the microphone and the camera.
std::vector<std::unique_ptr<testing::ConsentEntryKey>> consent_entries(int programs,
                                                                       const std::wstring& user) {
    std::vector<std::unique_ptr<testing::ConsentEntryKey>> entries;
    if (programs == 0) {
        return entries;
    }
    const std::wstring in_use = testing::consent_name_of(user);
    for (const wchar_t* capability : {L"microphone", L"webcam"}) {
        entries.push_back(std::make_unique<testing::ConsentEntryKey>(
            HKEY_CURRENT_USER, testing::SYSTEM_CONSENT_STORE, capability, in_use));
        entries.back()->times(testing::STARTED, 0);
    }
    for (int i = 1; i < programs; ++i) {
        entries.push_back(std::make_unique<testing::ConsentEntryKey>(
            HKEY_CURRENT_USER, testing::SYSTEM_CONSENT_STORE, L"microphone",
            L"C:#Program Files#Bench " + std::to_wstring(i) + L"#bench.exe"));
        entries.back()->times(testing::STARTED, testing::STARTED + 1);
    }
    return entries;
}

}  // namespace

void compare_signature_checks(int rounds) {
    std::printf(
        "\n| file | bytes | answer | processes | process reading | signature check | ratio |\n"
        "|---|---|---|---|---|---|---|\n");
    for (const wchar_t* name :
         {L"signed_hog.exe", L"signed_60_mib.exe", L"signed_100_mib.exe", L"unsigned_hog.exe"}) {
        const std::optional<FileIdentity> file = identify_file(testing::beside_this_program(name));
        if (!file) {
            std::printf("| %ls | missing: run sign_programs.sh --bench | | | | | |\n", name);
            continue;
        }
        ProgramOrigin answer;
        const auto check = [&] { answer = check_signature(*file); };  // uncached
        const Turns timed = in_turns(rounds, {&process_reading, check});
        std::printf("| %ls | %llu | %s, \"%s\" | %zu | %.0f µs | %.0f µs | %.3f |\n", name,
                    static_cast<unsigned long long>(file->size), answer.signer.c_str(),
                    answer.signature.c_str(), processes_read, timed.us[0], timed.us[1],
                    timed.ratios[1]);
        std::fflush(stdout);
    }
}

// Under Wine the capture reading is the audio thread's round, which finds no
// sessions, and the consent stores.
void compare_capture_reading(int rounds) {
    std::printf(
        "\n| consent store | processes | process reading | capture reading | ratio | users "
        "| one read of the store |\n|---|---|---|---|---|---|---|\n");
    for (int programs : {0, 40}) {
        const std::wstring user_path = testing::beside_this_program(L"Memory_Hog.exe");
        std::unique_ptr<testing::WindowsChild> user;
        if (programs > 0) {
            user = std::make_unique<testing::WindowsChild>(user_path, L"0");
            user->wait_for_line("ready");
        }
        const auto entries = consent_entries(programs, user_path);
        const Turns timed =
            in_turns(rounds, {&process_reading, &capture_reading, &consent_store_read});
        std::printf("| %d programs | %zu | %.0f µs | %.0f µs | %.3f | %zu | %.0f µs |\n", programs,
                    processes_read, timed.us[0], timed.us[1], timed.ratios[1], capture_users,
                    timed.us[2]);
        std::fflush(stdout);
    }
}

// The machine record: COM, DirectShow's device enumerator, the session
// readings; the cameras registered by the benchmark in the video-input
// category are removed again at its end.
void compare_machine_reading(int rounds) {
    std::printf(
        "\n| cameras | processes | process reading | machine reading | ratio |\n"
        "|---|---|---|---|---|\n");
    for (int registered : {0, 3}) {
        std::vector<std::unique_ptr<testing::RegisteredCamera>> cameras;
        for (int i = 0; i < registered; ++i) {
            cameras.push_back(std::make_unique<testing::RegisteredCamera>(
                L"{5C2CD55C-92AD-4999-8666-912BD3E700B" + std::to_wstring(i) + L"}",
                L"Bench Camera " + std::to_wstring(i),
                i == 0 ? std::wstring(testing::USB_DEVICE_PATH) : std::wstring()));
        }
        const Turns timed = in_turns(rounds, {&process_reading, &machine_reading});
        std::printf("| %zu | %zu | %.0f µs | %.0f µs | %.3f |\n", cameras_read, processes_read,
                    timed.us[0], timed.us[1], timed.ratios[1]);
        std::fflush(stdout);
    }
}

}  // namespace vantrel::bench
