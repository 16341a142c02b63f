#include "watch/platform/windows/camera_activity.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "watch/platform/windows/round_thread.hpp"

namespace vantrel {

struct CameraActivity::Shared {
    std::mutex mutex;
    ActivityTable table;
    bool available = false;
};

namespace {

// Bounds for a report that claims more than any machine has.
constexpr ULONG MOST_SENSORS = 64;
constexpr ULONG MOST_PROCESSES = 1024;
constexpr const char* CAMERAS = "cameras";

// Each report is whole: it replaces the last.
class ReportSink final : public ComObject<IMFSensorActivitiesReportCallback> {
  public:
    explicit ReportSink(std::shared_ptr<CameraActivity::Shared> shared)
        : shared_(std::move(shared)) {}
    HRESULT STDMETHODCALLTYPE OnActivitiesReport(IMFSensorActivitiesReport* report) override {
        const std::vector<StreamState> streams = read_activities_report(report);
        const std::lock_guard lock(shared_->mutex);
        shared_->table.replace_source(CAMERAS, streams);
        return S_OK;
    }

  private:
    std::shared_ptr<CameraActivity::Shared> shared_;
};

}  // namespace

std::vector<StreamState> read_activities_report(IMFSensorActivitiesReport* report) {
    std::vector<StreamState> streams;
    ULONG sensors = 0;
    if (report == nullptr || FAILED(report->GetCount(&sensors))) {
        return streams;
    }
    for (ULONG s = 0; s < sensors && s < MOST_SENSORS; ++s) {
        ComRef<IMFSensorActivityReport> sensor;
        ULONG processes = 0;
        if (FAILED(report->GetActivityReport(s, sensor.put())) || sensor.get() == nullptr ||
            FAILED(sensor->GetProcessCount(&processes))) {
            continue;
        }
        for (ULONG p = 0; p < processes && p < MOST_PROCESSES; ++p) {
            ComRef<IMFSensorProcessActivity> activity;
            ULONG pid = 0;
            BOOL streaming = FALSE;
            if (FAILED(sensor->GetProcessActivity(p, activity.put())) ||
                activity.get() == nullptr || FAILED(activity->GetProcessId(&pid)) ||
                FAILED(activity->GetStreamingState(&streaming))) {
                continue;
            }
            // A process on two cameras is one entry, active if it streams from either.
            const std::string key = std::to_string(pid);
            auto same = std::find_if(streams.begin(), streams.end(),
                                     [&](const StreamState& stream) { return stream.key == key; });
            if (same == streams.end()) {
                streams.push_back({key, pid, streaming != FALSE});
            } else {
                same->active = same->active || streaming != FALSE;
            }
        }
    }
    return streams;
}

CameraActivity::CameraActivity() : shared_(std::make_shared<Shared>()) {}

CameraActivity::~CameraActivity() {
    if (monitor_.get() != nullptr) {
        monitor_->Stop();
    }
}

HRESULT CameraActivity::start(CreateSensorActivityMonitorFunction create) {
    if (create == nullptr) {
        return E_NOTIMPL;
    }
    ComRef<IMFSensorActivitiesReportCallback> sink(new ReportSink(shared_));
    ComRef<IMFSensorActivityMonitor> monitor;
    HRESULT result = create(sink.get(), monitor.put());
    if (FAILED(result)) {
        return result;
    }
    if (monitor.get() == nullptr) {
        return E_POINTER;
    }
    if (FAILED(result = monitor->Start())) {
        return result;
    }
    monitor_ = std::move(monitor);
    const std::lock_guard lock(shared_->mutex);
    shared_->available = true;
    return S_OK;
}

CameraActivity::Users CameraActivity::take() {
    const std::lock_guard lock(shared_->mutex);
    return {shared_->available, shared_->table.take()};
}

namespace {

using StartupFunction = HRESULT(WINAPI*)(ULONG version, DWORD flags);

// MF_VERSION and MFSTARTUP_LITE (mfapi.h): Media Foundation without sockets.
constexpr ULONG MEDIA_FOUNDATION_VERSION = 0x0002'0070;
constexpr DWORD STARTUP_LITE = 1;

template <class Function>
Function system_function(const wchar_t* library, const char* name) {
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return nullptr;
    }
    // Kept loaded: the monitor lives as long as the process.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class CameraWatch {
  public:
    CameraActivity::Users take() {
        if (!asked_.exchange(true)) {
            // Once: the monitor's start, which loads Media Foundation.
            thread_.ask_and_wait(std::chrono::milliseconds(2000));
        }
        return activity_.take();
    }

  private:
    void start() {
        const auto create = system_function<CreateSensorActivityMonitorFunction>(
            L"mfsensorgroup.dll", "MFCreateSensorActivityMonitor");
        if (create == nullptr) {
            return;  // Windows before 10 1703, or Wine
        }
        // Media Foundation is started before any of its objects is made; once
        // for the process's life, never shut down.
        if (const auto startup = system_function<StartupFunction>(L"mfplat.dll", "MFStartup")) {
            startup(MEDIA_FOUNDATION_VERSION, STARTUP_LITE);
        }
        activity_.start(create);
    }

    CameraActivity activity_;
    std::atomic<bool> asked_{false};
    RoundThread thread_{"camera-activity", [this] { start(); }};
};

}  // namespace

CameraActivity::Users take_camera_users() {
    // Never destroyed: the monitor reports for the process's life, on a
    // thread whose apartment must outlive it.
    static CameraWatch* const watch = new CameraWatch();
    return watch->take();
}

}  // namespace vantrel
