// A PCM route on a real SDL device: SDL's disk driver writes what the device
// plays into a file, which sox reads back. The driver's one device reports
// no format, so a double lists it under the DualShock 4's name; the stream
// is SDL's own.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/controller_speaker/controller_speaker.h"
#include "devices/device_threads.h"
#include "fake_system.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// 20 blocks of 256 stereo frames of 32-bit floats.
constexpr std::uintmax_t kBytes = 20u * 256 * 2 * 4;

// The double's devices with SDL's streams and audio subsystem.
class DiskSystem final : public ControllerSpeakerSystem {
 public:
  ControllerSpeakerSystem& sdl = SdlControllerSpeakerSystem();
  std::string Env(const char* name) override { return name == std::string("HV_CONTROLLER_SPEAKER_DEVICE") ? "wireless" : ""; }
  std::string Error() override { return sdl.Error(); }
  bool HidInit() override { return false; }
  void HidExit() override {}
  std::vector<ControllerHidInfo> HidEnumerate(std::uint16_t) override { return {}; }
  std::unique_ptr<HidReportDevice> HidOpen(const std::string&) override { return nullptr; }
  bool AudioStartRunning() override { return false; }
  bool AudioRunning() override { return sdl.AudioRunning(); }
  bool StartAudio() override { return sdl.StartAudio(); }
  void StopAudio() override { sdl.StopAudio(); }
  std::vector<audio::SdlPlaybackDevice> PlaybackDevices() override { return {{1, "Wireless Controller", 2}}; }
  std::vector<ContainerEndpoint> ContainerEndpoints(const ControllerPad&) override { return {}; }
  std::unique_ptr<ControllerPcmStream> OpenStream(const audio::SdlPlaybackDevice&, int channels,
                                                  bool keepDeviceRate) override {
    return sdl.OpenStream({1, "", channels}, channels, keepDeviceRate);  // the driver's default device
  }
};

// Follows the raw float file as the driver writes it: the bytes from its
// first sample that is not silent to its end (0 while it holds silence
// only), reading only what was added since the last look.
class SoundFollower {
 public:
  explicit SoundFollower(fs::path file) : file_(std::move(file)) {}
  std::uintmax_t BytesFromFirstSound() {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file_, ec);
    if (ec) return 0;
    if (!found_ && size >= scanned_ + 4) {
      std::ifstream in(file_, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(scanned_));
      std::vector<char> bytes(static_cast<std::size_t>((size - scanned_) / 4 * 4));
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      const std::size_t got = static_cast<std::size_t>(in.gcount()) / 4 * 4;
      for (std::size_t at = 0; at < got && !found_; at += 4) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        if (std::fabs(v) > 1e-6f) {
          found_ = true;
          first_ = scanned_ + at;
        }
      }
      if (!found_) scanned_ += got;
    }
    return found_ ? size - first_ : 0;
  }

 private:
  fs::path file_;
  std::uintmax_t scanned_ = 0, first_ = 0;
  bool found_ = false;
};

TEST(ControllerSpeakerDiskTest, TheMonoSpeakerSignalReachesBothChannelsOfTheDevice) {
  if (!fs::exists("/usr/bin/sox")) GTEST_SKIP() << "sox is missing";
  test::ScratchDir dir;
  const fs::path file = dir / "controller.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  DiskSystem system;
  test::LogCapture log;
  {
    ControllerSpeakerOutput output(system);
    const ControllerPad pad = test::DualShock4("", sdl::Connection::kUnknown);
    std::string reason;
    ASSERT_TRUE(output.Open(&pad, &reason)) << reason;
    EXPECT_TRUE(log.Contains("found by HV_CONTROLLER_SPEAKER_DEVICE override)"));
    audio::ControllerPcmBlock block;
    block.frames = 256;
    for (int b = 0; b < 20; ++b) {
      for (std::uint32_t f = 0; f < 256; ++f) {
        const float v = 0.05f * static_cast<float>(std::sin(2.0 * 3.14159265 * 440.0 * (b * 256 + f) / 48000.0));
        block.speaker[2 * f] = v;
        block.speaker[2 * f + 1] = v;
      }
      ASSERT_TRUE(output.WriteCapturedBlock(block, true, false, 1.0f, 0.0f));
    }
    // The disk driver plays as fast as it can, silence while nothing is
    // queued: wait until the file holds the whole signal after its silent
    // start.
    SoundFollower follower(file);
    for (long spins = 0; spins < 200'000'000 && follower.BytesFromFirstSound() < kBytes; ++spins) {
      std::this_thread::yield();
    }
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
  ASSERT_GE(SoundFollower(file).BytesFromFirstSound(), kBytes);
  // sox: the difference of the two channels is silent, and the sum is not.
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/sox";
  const auto stat = [&](const char* remix) {
    return test::RunProgram({"-t", "f32", "-r", "48000", "-c", "2", file.string(), "-n", "remix", remix, "stat"},
                            options);
  };
  const test::RunResult difference = stat("1,2i");
  ASSERT_EQ(difference.exitCode, 0) << difference.err;
  EXPECT_NE(difference.err.find("Maximum amplitude:     0.000000"), std::string::npos) << difference.err;
  const test::RunResult sum = stat("1,2");
  ASSERT_EQ(sum.exitCode, 0) << sum.err;
  EXPECT_EQ(sum.err.find("Maximum amplitude:     0.000000"), std::string::npos) << sum.err;
}

// The boot start found no audio, a wired pad's route started SDL's audio,
// and the game's output then opened on it: pulling the pad closes the route,
// and the audio the game plays on stays up.
TEST(ControllerSpeakerDiskTest, ClosingTheRouteLeavesTheAudioThatTheGameOpenedOn) {
  test::ScratchDir dir;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "controller.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  ASSERT_FALSE(sdl::WasInit(sdl::kInitAudio));
  DiskSystem system;
  DeviceStarter starter(ProcessDeviceSystem());
  test::LogCapture log;
  {
    ControllerSpeakerOutput output(system);
    const ControllerPad pad = test::DualShock4("", sdl::Connection::kUnknown);
    std::string reason;
    ASSERT_TRUE(output.Open(&pad, &reason)) << reason;
    ASSERT_TRUE(sdl::WasInit(sdl::kInitAudio)) << "the route starts SDL's audio";
    EXPECT_TRUE(starter.EnsureAudioStarted());  // as the main output and the microphone open
    output.Close();
    EXPECT_TRUE(sdl::WasInit(sdl::kInitAudio)) << "the route's close took the game's audio down";
    EXPECT_TRUE(starter.EnsureAudioStarted());
  }
  // The start the device starts hold, so that the next test starts without audio.
  sdl::QuitSubSystem(sdl::kInitAudio);
  EXPECT_FALSE(sdl::WasInit(sdl::kInitAudio));
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
}

}  // namespace
}  // namespace hv
