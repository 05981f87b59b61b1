// The SDL3-shaped playback layer over SDL2 with SDL's disk audio driver: a
// device opened by its listed name, its stream fed by the get-callback, and
// whether SDL still plays it. The driver stops a device whose file write
// fails, as SDL2 stops a device that was removed; /dev/full refuses every
// write.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "platform/sdl_audio.h"
#include "support/common/scratch.h"

namespace hv::sdl {
namespace {

// Counts the get-callback's calls (SDL's device thread).
struct Calls {
  std::mutex mutex;
  std::condition_variable called;
  int count = 0;

  static void Count(void* userdata, AudioStream*, int, int) {
    auto* calls = static_cast<Calls*>(userdata);
    std::lock_guard lock(calls->mutex);
    ++calls->count;
    calls->called.notify_all();
  }
};

struct PresentCase {
  const char* what;
  bool writable;  // the driver's file takes what is played
  bool present;   // after some callbacks
};

class SdlAudioDevice : public testing::TestWithParam<PresentCase> {
 protected:
  void TearDown() override { QuitSubSystem(kInitAudio); }
  test::ScratchDir dir_;
  test::ScopedEnv env_;
};

TEST_P(SdlAudioDevice, AnOpenedDeviceSdlStoppedIsNoLongerPresent) {
  const PresentCase& c = GetParam();
  env_.Set("SDL_AUDIODRIVER", "disk")
      .Set("SDL_DISKAUDIOFILE", c.writable ? (dir_.path() / "out.raw").string() : std::string("/dev/full"))
      .Set("SDL_DISKAUDIODELAY", "0");
  ASSERT_TRUE(Init(kInitAudio));
  ASSERT_EQ(GetCurrentAudioDriver(), "disk");
  const std::vector<AudioDeviceId> ids = GetAudioPlaybackDevices();
  ASSERT_EQ(ids.size(), 1u);
  const AudioDeviceId opened = OpenAudioDevice(ids[0], {kAudioF32, 2, 48000});  // by its name
  ASSERT_NE(opened, 0u);
  AudioStream* stream = CreateAudioStream({kAudioF32, 2, 48000});
  ASSERT_NE(stream, nullptr);
  Calls calls;
  ASSERT_TRUE(BindAudioStream(opened, stream));
  ASSERT_TRUE(SetAudioStreamGetCallback(stream, &Calls::Count, &calls));
  ASSERT_TRUE(ResumeAudioDevice(opened));
  {
    // SDL2 goes on calling back after it stopped a device, so that the count
    // grows in both cases; the bound only keeps a broken driver from hanging.
    std::unique_lock lock(calls.mutex);
    ASSERT_TRUE(calls.called.wait_for(lock, std::chrono::seconds(60), [&] { return calls.count >= 8; }));
  }
  EXPECT_EQ(AudioDevicePresent(opened), c.present) << c.what;
  CloseAudioDevice(opened);
  DestroyAudioStream(stream);
  EXPECT_FALSE(AudioDevicePresent(opened)) << "a closed device";
}

INSTANTIATE_TEST_SUITE_P(Cases, SdlAudioDevice,
                         testing::Values(PresentCase{"plays into a file", true, true},
                                         PresentCase{"every write refused", false, false}));

}  // namespace
}  // namespace hv::sdl
