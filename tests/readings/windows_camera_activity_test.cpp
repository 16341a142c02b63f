// Who streams from a camera, from Media Foundation's sensor activity monitor,
// through the seam of its creation function: a scripted monitor, and
// scripted reports handed to the callback the program gave it (Wine has no
// monitor at all).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "watch/platform/windows/camera_activity.hpp"
#include "watch/platform/windows/com_ref.hpp"

namespace vantrel {
namespace {

using Pids = std::vector<std::uint32_t>;

// Answers for one process. When it is not readable, GetProcessId still writes the pid but returns
// E_FAIL, so only a reader that checks the HRESULT skips it.
class FakeProcess final : public ComObject<IMFSensorProcessActivity> {
  public:
    FakeProcess(ULONG pid, BOOL streaming, bool readable = true)
        : pid_(pid), streaming_(streaming), readable_(readable) {}
    HRESULT STDMETHODCALLTYPE GetProcessId(ULONG* pid) override {
        *pid = pid_;
        return readable_ ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE GetStreamingState(BOOL* streaming) override {
        *streaming = streaming_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamingMode(MFSensorDeviceMode* mode) override {
        *mode = MFSensorDeviceMode_Shared;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetReportTime(FILETIME* time) override {
        *time = {};
        return S_OK;
    }

  private:
    ULONG pid_;
    BOOL streaming_;
    bool readable_;
};

struct ProcessLine {
    ULONG pid;
    bool streaming;
    bool readable = true;
};

// Hands out one new FakeProcess per index. claimed defaults to the true number of processes; a
// larger claim makes indices past the real ones fail with E_INVALIDARG. asked counts every call,
// so a test can bound how many indices the reader tries.
class FakeSensor final : public ComObject<IMFSensorActivityReport> {
  public:
    explicit FakeSensor(std::vector<ProcessLine> processes, ULONG claimed = 0)
        : processes_(std::move(processes)),
          claimed_(claimed != 0 ? claimed : static_cast<ULONG>(processes_.size())) {}
    HRESULT STDMETHODCALLTYPE GetFriendlyName(LPWSTR, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSymbolicLink(LPWSTR, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProcessCount(ULONG* count) override {
        *count = claimed_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProcessActivity(ULONG index,
                                                 IMFSensorProcessActivity** activity) override {
        ++asked;
        if (index >= processes_.size()) {
            *activity = nullptr;
            return E_INVALIDARG;
        }
        const ProcessLine& line = processes_[index];
        *activity = new FakeProcess(line.pid, line.streaming ? TRUE : FALSE, line.readable);
        return S_OK;
    }
    ULONG asked = 0;

  private:
    std::vector<ProcessLine> processes_;
    ULONG claimed_;
};

// Reports one FakeSensor per list of processes, with the same claimed and asked scheme as
// FakeSensor, applied to sensors.
class FakeReport final : public ComObject<IMFSensorActivitiesReport> {
  public:
    explicit FakeReport(std::vector<std::vector<ProcessLine>> sensors, ULONG claimed = 0)
        : claimed_(claimed != 0 ? claimed : static_cast<ULONG>(sensors.size())) {
        for (auto& processes : sensors) {
            sensors_.emplace_back(new FakeSensor(std::move(processes)));
        }
    }
    // One sensor that claims `processes` processes and has none.
    static FakeReport* boasting(ULONG processes) {
        // The empty list leaves claimed_ at 0, so it is set to 1 after the single boasting sensor
        // is added.
        auto* report = new FakeReport({});
        report->sensors_.emplace_back(new FakeSensor({}, processes));
        report->claimed_ = 1;
        return report;
    }
    HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) override {
        *count = claimed_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetActivityReport(ULONG index,
                                                IMFSensorActivityReport** report) override {
        ++asked;
        if (index >= sensors_.size()) {
            *report = nullptr;
            return E_INVALIDARG;
        }
        // The report keeps its own reference in sensors_, so the one handed out is added for the
        // caller, as COM out-pointers expect.
        sensors_[index]->AddRef();
        *report = sensors_[index].get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetActivityReportByDeviceName(LPCWSTR,
                                                            IMFSensorActivityReport**) override {
        return E_NOTIMPL;
    }
    FakeSensor* sensor(std::size_t index) { return sensors_[index].get(); }
    ULONG asked = 0;

  private:
    std::vector<ComRef<FakeSensor>> sensors_;
    ULONG claimed_;
};

// The scripted system: what the creation function and the monitor answer,
// and the callback the program handed over.
struct Scripted {
    HRESULT created = S_OK;
    HRESULT started = S_OK;
    int starts = 0;
    int stops = 0;
    ComRef<IMFSensorActivitiesReportCallback> callback;

    void report(IMFSensorActivitiesReport* report) {
        // ASSERT_NE in a void function returns early, so a missing callback fails the test instead
        // of being called through null.
        ASSERT_NE(callback.get(), nullptr);
        EXPECT_EQ(callback->OnActivitiesReport(report), S_OK);
    }
};
// create_scripted is a plain function pointer with no context, so it reaches the fixture's script
// through this pointer; SetUp sets it and TearDown clears it.
Scripted* scripted = nullptr;

class FakeMonitor final : public ComObject<IMFSensorActivityMonitor> {
  public:
    HRESULT STDMETHODCALLTYPE Start() override {
        ++scripted->starts;
        return scripted->started;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        ++scripted->stops;
        return S_OK;
    }
};

// Mirrors the creation function: on a scripted failure it writes a null monitor and returns the
// code. On success it keeps the callback, with a reference added, so that script.report can call
// it after start() returns.
HRESULT WINAPI create_scripted(IMFSensorActivitiesReportCallback* callback,
                               IMFSensorActivityMonitor** monitor) {
    if (FAILED(scripted->created)) {
        *monitor = nullptr;
        return scripted->created;
    }
    callback->AddRef();
    scripted->callback = ComRef<IMFSensorActivitiesReportCallback>(callback);
    *monitor = new FakeMonitor();
    return S_OK;
}

class CameraActivityTest : public ::testing::Test {
  protected:
    void SetUp() override { scripted = &script; }
    void TearDown() override { scripted = nullptr; }
    Scripted script;
};

TEST_F(CameraActivityTest, TheStreamingProcessesOfEveryCamera) {
    CameraActivity activity;
    ASSERT_EQ(activity.start(&create_scripted), S_OK);
    EXPECT_EQ(script.starts, 1);
    EXPECT_TRUE(activity.take().available);
    ComRef<FakeReport> report(
        new FakeReport({{{10, true}, {11, false}}, {{12, true}, {10, false}}}));
    script.report(report.get());
    EXPECT_EQ(activity.take().pids, (Pids{10, 12}));
}

TEST_F(CameraActivityTest, ACameraOpenedAndClosedBetweenTwoTakesCountsOnce) {
    CameraActivity activity;
    ASSERT_EQ(activity.start(&create_scripted), S_OK);
    EXPECT_EQ(activity.take().pids, Pids{});
    ComRef<FakeReport> camera_on(new FakeReport({{{20, true}}}));
    ComRef<FakeReport> camera_off(new FakeReport({{{20, false}}}));
    script.report(camera_on.get());
    script.report(camera_off.get());
    // take() gives every pid seen streaming since the previous take, even one that stopped before
    // it; the second, empty take shows it starts afresh each time.
    EXPECT_EQ(activity.take().pids, Pids{20});
    EXPECT_EQ(activity.take().pids, Pids{});
}

TEST_F(CameraActivityTest, UnavailableWithoutTheFunctionOrWhereItOrTheStartFails) {
    CameraActivity without;
    // With no creation function, start() gives E_NOTIMPL and take() reports the reading as
    // unavailable.
    EXPECT_EQ(without.start(nullptr), E_NOTIMPL);
    EXPECT_FALSE(without.take().available);

    script.created = E_ACCESSDENIED;
    CameraActivity refused;
    EXPECT_EQ(refused.start(&create_scripted), E_ACCESSDENIED);
    EXPECT_FALSE(refused.take().available);

    script.created = S_OK;
    script.started = E_FAIL;
    {
        CameraActivity not_started;
        EXPECT_EQ(not_started.start(&create_scripted), E_FAIL);
        EXPECT_FALSE(not_started.take().available);
    }
    // Start failed, so the destructor must not call Stop.
    EXPECT_EQ(script.stops, 0) << "a monitor that never started is not stopped";
}

TEST_F(CameraActivityTest, StopsTheMonitorAtTheEnd) {
    {
        CameraActivity activity;
        ASSERT_EQ(activity.start(&create_scripted), S_OK);
    }
    // Leaving the scope stops the started monitor exactly once.
    EXPECT_EQ(script.stops, 1);
}

TEST_F(CameraActivityTest, TheCallbackAnswersForItsOwnInterfaceOnly) {
    CameraActivity activity;
    ASSERT_EQ(activity.start(&create_scripted), S_OK);
    ComRef<IUnknown> unknown;
    // The callback must answer for IUnknown and for its own interface. Any other interface gives
    // E_NOINTERFACE and a null out-pointer, and a null out-pointer argument gives E_POINTER.
    EXPECT_EQ(script.callback->QueryInterface(__uuidof(IUnknown), unknown.put_void()), S_OK);
    ComRef<IMFSensorActivitiesReportCallback> same;
    EXPECT_EQ(script.callback->QueryInterface(__uuidof(IMFSensorActivitiesReportCallback),
                                              same.put_void()),
              S_OK);
    ComRef<IMFSensorActivityMonitor> other;
    EXPECT_EQ(script.callback->QueryInterface(__uuidof(IMFSensorActivityMonitor), other.put_void()),
              E_NOINTERFACE);
    EXPECT_EQ(other.get(), nullptr);
    EXPECT_EQ(script.callback->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
}

TEST(ReadActivitiesReport, SkipsWhatCannotBeReadAndBoundsWhatIsClaimed) {
    EXPECT_TRUE(read_activities_report(nullptr).empty());

    // Process 30 cannot say its pid and is skipped; 31 is still read.
    ComRef<FakeReport> unreadable(new FakeReport({{{30, true, false}, {31, true}}}));
    const std::vector<StreamState> read = read_activities_report(unreadable.get());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].pid, 31u);
    EXPECT_TRUE(read[0].active);

    // A report that claims a million cameras, and a camera that claims a
    // billion processes: read up to a bound, not as claimed.
    ComRef<FakeReport> many_cameras(new FakeReport({{{40, true}}}, 1'000'000));
    EXPECT_EQ(read_activities_report(many_cameras.get()).size(), 1u);
    // Only one sensor exists, so requests past it fail; the reader may try no more than 64
    // indices. The 1024 below bounds the processes in the same way.
    EXPECT_LE(many_cameras->asked, 64u);
    ComRef<FakeReport> many_processes(FakeReport::boasting(1'000'000'000));
    EXPECT_TRUE(read_activities_report(many_processes.get()).empty());
    EXPECT_LE(many_processes->sensor(0)->asked, 1024u);
}

TEST(CameraActivityUnderWine, ThereIsNoMonitor) {
    // The real creation path, with no script; under Wine there is no monitor, so the reading is
    // unavailable.
    EXPECT_FALSE(take_camera_users().available);
}

}  // namespace
}  // namespace vantrel
