// Who records, from the audio engine's capture sessions, and the microphones:
// the rounds on a scripted engine (Wine answers E_NOTIMPL to the session
// calls, so they can be had here only through the seam), the real engine
// under Wine, and the audio thread's bounded waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "watch/platform/windows/audio_watch.hpp"
#include "watch/platform/windows/capture_sessions.hpp"
#include "watch/platform/windows/core_audio_engine.hpp"
#include "watch/platform/windows/round_thread.hpp"
#include "watch/readings.hpp"

#include "support/thread_start_hook.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Pids = std::vector<std::uint32_t>;

// The engine's answers, set by the test, and the calls made, in order.
class ScriptedEngine final : public AudioEngine {
  public:
    // Records the call first. It hands back the scripted endpoints only on success, so a failed
    // listing leaves the caller's vector untouched.
    HRESULT capture_endpoints(std::vector<CaptureEndpoint>& listed) override {
        calls.push_back(L"endpoints");
        if (SUCCEEDED(listing)) {
            listed = endpoints;
        }
        return listing;
    }
    // An endpoint with no scripted answer succeeds with no sessions, so a test scripts only the
    // endpoints it cares about.
    HRESULT sessions(const std::wstring& endpoint, std::vector<AudioSession>& listed) override {
        calls.push_back(L"sessions " + endpoint);
        const auto answer = answers.find(endpoint);
        if (answer == answers.end()) {
            return S_OK;
        }
        if (SUCCEEDED(answer->second.result)) {
            listed = answer->second.sessions;
        }
        return answer->second.result;
    }
    // Keeps the listener so that a test can later play the engine's notifications through it. The
    // returned result lets a test refuse the watch, as Wine does with E_NOTIMPL.
    HRESULT watch_sessions(const std::wstring& endpoint, SessionListener& heard) override {
        calls.push_back(L"watch " + endpoint);
        listener = &heard;
        return watching;
    }

    // One endpoint's scripted reply. Its sessions are handed out only when result is a success.
    struct Answer {
        HRESULT result = S_OK;
        std::vector<AudioSession> sessions;
    };
    HRESULT listing = S_OK;
    std::vector<CaptureEndpoint> endpoints;
    std::map<std::wstring, Answer> answers;
    HRESULT watching = S_OK;
    // Each entry is the call's name, followed by a space and the endpoint id for the per-endpoint
    // calls. Tests compare the exact order or count entries.
    std::vector<std::wstring> calls;
    // The last listener passed to watch_sessions; null until the first watch.
    SessionListener* listener = nullptr;

    std::size_t count(const std::wstring& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

// The third field is what the virtual flag is judged by in the expectations. ROOT and swd
// endpoints come out virtual, USB and HDAUDIO do not, and an empty one makes no claim.
const CaptureEndpoint HEADSET_MIC{L"{0.0.1.00000000}.{headset}", L"Headset Microphone (USB Audio)",
                                  L"USB"};
const CaptureEndpoint CABLE_MIC{L"{0.0.1.00000000}.{cable}",
                                L"CABLE_MIC Output (VB-Audio Virtual Cable)", L"ROOT"};
const CaptureEndpoint SOFTWARE_MIC{L"{0.0.1.00000000}.{software}", L"Voice Changer Microphone",
                                   L"swd"};
const CaptureEndpoint INTERNAL_MIC{L"{0.0.1.00000000}.{internal}", L"Microphone Array", L"HDAUDIO"};
const CaptureEndpoint UNNAMED_MIC{L"{0.0.1.00000000}.{unnamed}", L"", L"ROOT"};
const CaptureEndpoint UNKNOWN_MIC{L"{0.0.1.00000000}.{unknown}", L"Null Input", L""};

TEST(CaptureSessionsMicrophones, EachNamedEndpointInOrderVirtualWhenRootOrSoftware) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC,  CABLE_MIC,   SOFTWARE_MIC,
                        INTERNAL_MIC, UNNAMED_MIC, UNKNOWN_MIC};
    CaptureSessions sessions;
    // Before any round, microphones() is empty (nullopt). This tells "never listed" apart from
    // "listed none", which is an empty vector.
    EXPECT_FALSE(sessions.microphones()) << "nothing listed yet";
    sessions.refresh(engine);
    // UNNAMED_MIC is absent: an endpoint with an empty name is dropped. The rest keep the engine's
    // order, and the lowercase swd still counts as software.
    const std::vector<MicrophoneInfo> expected = {
        {"Headset Microphone (USB Audio)", false},
        {"CABLE_MIC Output (VB-Audio Virtual Cable)", true},
        {"Voice Changer Microphone", true},
        {"Microphone Array", false},
        {"Null Input", false},  // Wine names no enumerator: no claim
    };
    EXPECT_EQ(sessions.microphones(), expected);
}

TEST(CaptureSessionsMicrophones, AFailedListingKeepsTheLastMicrophones) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC, CABLE_MIC};
    engine.answers[HEADSET_MIC.id].sessions = {{L"s", 40, true}};
    CaptureSessions sessions;
    sessions.refresh(engine);
    // The first round must see pid 40, so that the failed round after it has something to keep or
    // lose.
    ASSERT_EQ(sessions.take().pids, Pids{40});
    // Only the endpoint listing fails; the scripted sessions stay as they were.
    engine.listing = E_FAIL;
    sessions.refresh(engine);
    ASSERT_TRUE(sessions.microphones());
    EXPECT_EQ(sessions.microphones()->size(), 2u);
    EXPECT_FALSE(sessions.take().available) << "no session known of this round";
}

// Of the four sessions, only active ones with a nonzero pid count. b is inactive and the system
// sounds session has pid 0, which leaves 40 and 52 in endpoint order.
TEST(CaptureSessionsRecorders, ActiveSessionsWithTheEnginesPid) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC, CABLE_MIC};
    engine.answers[HEADSET_MIC.id].sessions = {
        {L"a", 40, true}, {L"b", 41, false}, {L"system sounds", 0, true}};
    engine.answers[CABLE_MIC.id].sessions = {{L"c", 52, true}};
    CaptureSessions sessions;
    EXPECT_FALSE(sessions.take().available) << "before any round";
    sessions.refresh(engine);
    const CaptureSessions::Recorders recorders = sessions.take();
    EXPECT_TRUE(recorders.available);
    EXPECT_EQ(recorders.pids, (Pids{40, 52}));
}

// In the first round each endpoint is watched right before its first enumeration, leaving no gap
// in which a session could be made unseen. The second round lists and enumerates only.
TEST(CaptureSessionsRecorders, WatchesEachEndpointOnceBeforeItsFirstEnumeration) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC, CABLE_MIC};
    CaptureSessions sessions;
    sessions.refresh(engine);
    sessions.refresh(engine);
    const std::vector<std::wstring> expected = {L"endpoints",
                                                L"watch " + HEADSET_MIC.id,
                                                L"sessions " + HEADSET_MIC.id,
                                                L"watch " + CABLE_MIC.id,
                                                L"sessions " + CABLE_MIC.id,
                                                L"endpoints",
                                                L"sessions " + HEADSET_MIC.id,
                                                L"sessions " + CABLE_MIC.id};
    EXPECT_EQ(engine.calls, expected);
}

// For the middle round the endpoint is not listed, so it is forgotten. Its return counts as a new
// endpoint, and it is watched a second time.
TEST(CaptureSessionsRecorders, AnEndpointPluggedInAgainIsWatchedAgain) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC};
    CaptureSessions sessions;
    sessions.refresh(engine);
    engine.endpoints = {};
    sessions.refresh(engine);
    engine.endpoints = {HEADSET_MIC};
    sessions.refresh(engine);
    EXPECT_EQ(engine.count(L"watch " + HEADSET_MIC.id), 2u);
}

TEST(CaptureSessionsRecorders, ASessionMadeAndEndedBetweenTwoRoundsCountsOnce) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC};
    int wakes = 0;
    // The callback is how CaptureSessions asks for an extra round. Here it only counts the asks
    // instead of running rounds.
    CaptureSessions sessions([&] { ++wakes; });
    sessions.refresh(engine);
    ASSERT_EQ(sessions.take().pids, Pids{});
    // Set by the first refresh's watch; the notifications below go through it.
    ASSERT_NE(engine.listener, nullptr);
    // What the engine's notifications tell, on its threads, between rounds.
    std::thread([&] {
        // The session is made inactive, becomes active, then inactive again, all before the next
        // round.
        engine.listener->session_changed(HEADSET_MIC.id, {L"new", 77, false}, /*made=*/true);
        engine.listener->session_changed(HEADSET_MIC.id, {L"new", 77, true}, false);
        engine.listener->session_changed(HEADSET_MIC.id, {L"new", 77, false}, false);
    }).join();
    EXPECT_EQ(wakes, 1) << "a session made asks for a round, to watch its state";
    sessions.refresh(engine);  // it has expired: not listed
    // Pid 77 is reported although the engine no longer lists the session: activity heard between
    // rounds is kept until taken. take() clears it, so the second take is empty.
    EXPECT_EQ(sessions.take().pids, Pids{77});
    EXPECT_EQ(sessions.take().pids, Pids{});
}

TEST(CaptureSessionsRecorders, WineAnswersNotImplementedOnEveryEndpoint) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC, UNKNOWN_MIC};
    // Every endpoint refuses both listing sessions and watching. Recorders become unavailable, and
    // the following rounds stop asking but still list the endpoints.
    engine.answers[HEADSET_MIC.id].result = E_NOTIMPL;
    engine.answers[UNKNOWN_MIC.id].result = E_NOTIMPL;
    engine.watching = E_NOTIMPL;
    CaptureSessions sessions;
    sessions.refresh(engine);
    EXPECT_FALSE(sessions.take().available);
    EXPECT_TRUE(sessions.sessions_unimplemented());
    sessions.refresh(engine);
    EXPECT_EQ(engine.count(L"sessions " + HEADSET_MIC.id), 1u) << "not asked again";
    EXPECT_EQ(engine.count(L"watch " + HEADSET_MIC.id), 1u);
    EXPECT_EQ(sessions.microphones()->size(), 2u) << "the endpoints are still listed";
}

// E_NOTIMPL on one endpoint alone does not mark sessions unimplemented. The recorders come from
// the endpoint that answered.
TEST(CaptureSessionsRecorders, OneEndpointThatAnswersIsEnough) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC, CABLE_MIC};
    engine.answers[HEADSET_MIC.id].result = E_NOTIMPL;
    engine.answers[CABLE_MIC.id].sessions = {{L"c", 52, true}};
    CaptureSessions sessions;
    sessions.refresh(engine);
    const CaptureSessions::Recorders recorders = sessions.take();
    EXPECT_TRUE(recorders.available);
    EXPECT_FALSE(sessions.sessions_unimplemented());
    EXPECT_EQ(recorders.pids, Pids{52});
}

TEST(CaptureSessionsRecorders, AFailureIsTriedAgainAndItsEndpointHasNoRecorder) {
    ScriptedEngine engine;
    engine.endpoints = {HEADSET_MIC};
    engine.answers[HEADSET_MIC.id].sessions = {{L"a", 40, true}};
    CaptureSessions sessions;
    sessions.refresh(engine);
    // Clears the first round's pid 40, so the next take shows only what the failed round leaves.
    sessions.take();
    // The audio service restarts: AUDCLNT_E_SERVICE_NOT_RUNNING.
    engine.answers[HEADSET_MIC.id] = {static_cast<HRESULT>(0x88890010), {}};
    // A failure other than E_NOTIMPL makes the round unavailable without marking sessions
    // unimplemented, and it is tried again next round.
    sessions.refresh(engine);
    EXPECT_FALSE(sessions.take().available);
    EXPECT_FALSE(sessions.sessions_unimplemented());
    EXPECT_EQ(sessions.take().pids, Pids{}) << "a session of an endpoint that cannot say is gone";
    engine.answers[HEADSET_MIC.id] = {S_OK, {{L"a", 40, true}}};
    sessions.refresh(engine);
    // Once the endpoint answers again its session is counted, and the endpoint is watched anew,
    // for two watches in all.
    EXPECT_EQ(sessions.take().pids, Pids{40});
    EXPECT_EQ(engine.count(L"watch " + HEADSET_MIC.id), 2u) << "watched afresh after the failure";
}

// With no endpoints, microphones is an empty list rather than nullopt. sessions_unimplemented
// stays false, as no endpoint has answered E_NOTIMPL.
TEST(CaptureSessionsRecorders, NoEndpointMeansNoSessionsToGoBy) {
    ScriptedEngine engine;
    CaptureSessions sessions;
    sessions.refresh(engine);
    EXPECT_FALSE(sessions.take().available) << "the consent store stands in";
    EXPECT_FALSE(sessions.sessions_unimplemented()) << "a microphone may come";
    EXPECT_EQ(sessions.microphones(), std::vector<MicrophoneInfo>{});
}

// The real engine under Wine: no sound server here, or E_NOTIMPL with one.
// Either way nothing is listed as recording, nothing fails.
TEST(CoreAudioEngineUnderWine, ListsNoSessionsAndDegradesQuietly) {
    std::optional<std::vector<MicrophoneInfo>> microphones;
    // Starts true, so a thread that stops early at an assertion leaves a value that fails the
    // expectation below.
    bool available = true;
    std::thread([&] {
        // The real engine lives on its own multithreaded thread. It and its sessions are destroyed
        // in the inner scope, before CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        {
            std::unique_ptr<CoreAudioEngine> engine = CoreAudioEngine::create();
            ASSERT_NE(engine, nullptr);
            CaptureSessions sessions;
            sessions.refresh(*engine);
            // A second round runs after whatever the first met, no server or E_NOTIMPL, and must
            // not fail either.
            sessions.refresh(*engine);
            microphones = sessions.microphones();
            available = sessions.take().available;
        }
        CoUninitialize();
    }).join();
    EXPECT_TRUE(microphones);
    EXPECT_FALSE(available);
}

TEST(AudioThread, TheProgramsReadingsAnswerUnderWine) {
    // The program's own audio thread, through its public readings: no capture sessions are
    // available under Wine.
    EXPECT_FALSE(take_recorders().available);
    const std::optional<std::vector<MicrophoneInfo>> microphones = list_microphones();
    ASSERT_TRUE(microphones) << "the first round answers within its wait";
    const std::optional<MachineRecord> record = read_machine_record();
    ASSERT_TRUE(record);
    // The record's microphones must be the same list that list_microphones gave.
    EXPECT_EQ(record->microphones, *microphones);
}

// Rounds that wait until the test lets go.
struct HeldRounds {
    // Counts the round and probes the apartment: S_FALSE means the round thread already runs in
    // the multithreaded apartment. It then notifies, so that wait_until_started wakes, and waits
    // until released.
    void round() {
        std::unique_lock lock(mutex);
        ++started;
        apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(apartment)) {
            CoUninitialize();
        }
        changed.notify_all();
        // The wait gives up the mutex, so release() and wait_until_started can take it while the
        // round is held.
        changed.wait(lock, [&] { return released; });
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    void wait_until_started(int rounds) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= rounds; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
    // The last round's probe result; E_FAIL until a round has run.
    HRESULT apartment = E_FAIL;
};

TEST(AudioThread, NobodyWaitsForARoundThatIsStuck) {
    HeldRounds held;
    {
        RoundThread thread("held-rounds", [&] { held.round(); });
        // The round is held, so this first ask gives up after 50ms and answers false.
        EXPECT_FALSE(thread.ask_and_wait(50ms)) << "the round is held";
        // Ensures the next ask is made while a round is certainly running.
        held.wait_until_started(1);
        // While it is held, asking again returns at once, however long the
        // asker would wait.
        std::future<bool> asked = std::async(
            std::launch::async, [&] { return thread.ask_and_wait(std::chrono::hours(1)); });
        // The 30-second bound keeps a wrongly waiting ask from hanging the test for its full hour.
        const bool returned = asked.wait_for(30s) == std::future_status::ready;
        // Released before the result is read, so the held round can finish whichever way the ask
        // went.
        held.release();
        EXPECT_TRUE(returned) << "an ask waited for a round that was stuck";
        EXPECT_FALSE(asked.get());
        // The asks made while it was held make one more round, unasked.
        held.wait_until_started(2);
    }
    // Exactly two: however many asks came during the hold, they fold into a single extra round.
    EXPECT_EQ(held.started, 2);
    EXPECT_EQ(held.apartment, S_FALSE) << "rounds run in the multithreaded apartment";
}

// A fatal error on a round thread is reported as on every other thread: the
// program's start hook has run there, with the thread's name, before its
// first round.
TEST(AudioThread, ARoundThreadStartsAsTheProgramsThreadsDo) {
    // Records the thread starts made while it exists.
    testing::RecordedThreadStarts hook;
    std::atomic<bool> hooked_first{false};
    std::thread::id round_thread;
    {
        RoundThread thread("audio-test", [&] {
            // Checked inside the round, so it is true only if the hook already ran on this same
            // thread.
            hooked_first = testing::RecordedThreadStarts::started_here();
            round_thread = std::this_thread::get_id();
        });
        // Answers true once the round has run, so both values are set before the scope ends.
        ASSERT_TRUE(thread.ask_and_wait(std::chrono::minutes(1)));
    }
    EXPECT_TRUE(hooked_first) << "the round ran before the hook, or the hook ran elsewhere";
    const std::vector<testing::ThreadStartRecord> starts = hook.starts();
    // Only one start is recorded: the round thread's, under the name it was given.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].thread, round_thread);
    EXPECT_EQ(starts[0].name, "audio-test");
}

TEST(AudioThread, AnAskIsAnsweredOnceItsRoundHasRun) {
    std::atomic<int> rounds{0};
    RoundThread thread("counted-rounds", [&] { ++rounds; });
    // Each ask is answered only after a round of its own has run, so the count climbs by one per
    // ask.
    EXPECT_TRUE(thread.ask_and_wait(std::chrono::minutes(1)));
    EXPECT_EQ(rounds.load(), 1);
    EXPECT_TRUE(thread.ask_and_wait(std::chrono::minutes(1)));
    EXPECT_EQ(rounds.load(), 2);
}

}  // namespace
}  // namespace vantrel
