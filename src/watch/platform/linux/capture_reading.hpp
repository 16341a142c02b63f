#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "watch/capture_use.hpp"
#include "watch/platform/linux/camera_holders.hpp"
#include "watch/platform/linux/pulse_watch.hpp"

namespace vantrel {

// Where a capture reading looks: the sound server, the cameras' class folder
// and the folder of their nodes.
struct CaptureSources {
    std::string sound_server;  // libpulse's form; empty for libpulse's own choice
    std::string video_class = "/sys/class/video4linux";
    std::string node_folder = "/dev";
};

// This machine's sources: libpulse's own choice of server, and the cameras
// where the system keeps them or, in a test build, below the test's camera
// root (test_camera_root in watch/test_settings.hpp).
CaptureSources system_capture_sources();

// The capture reading of one machine, kept for the program's life: one
// connection to the sound server and the camera nodes watched.
class LinuxCapture {
  public:
    // The longest the first reading waits for the sound server's first answer.
    static constexpr std::chrono::milliseconds FIRST_ANSWER_WAIT{250};

    LinuxCapture(const CaptureSources& sources, std::uint32_t own_pid);

    CaptureReading read();
    // The microphones now.
    std::vector<MicrophoneInfo> microphones() const;

    const CameraHolders& cameras() const { return cameras_; }
    // Where the cameras are listed (CaptureSources::video_class).
    const std::string& video_class() const { return video_class_; }
    const PulseWatch& audio() const { return audio_; }

  private:
    const std::string video_class_;
    PulseWatch audio_;
    CameraHolders cameras_;
};

// The one reading of this machine, started at its first use.
LinuxCapture& system_capture();

}  // namespace vantrel
