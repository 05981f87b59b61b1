// A real device: SDL's disk audio driver writes what the main output plays
// to a file; an event playing a 1 kHz sine is heard there at 1000 Hz and at
// the level of the same offline render, both measured by sox. Posts come
// from the test's thread while SDL's device thread renders.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "display/scoped_env.h"
#include "audio/engine/sound_engine.h"
#include "audio/output/main_output.h"
#include "platform/sdl.h"
#include "support/audio/bank_set_builder.h"
#include "support/audio/float_wav_writer.h"
#include "support/audio/sox_stat.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace {

using hv::audio::SoundEngine;

// Event 0x100 plays a 1 kHz sine at half scale for ever; event 0x101 nothing.
std::unique_ptr<SoundEngine> SineEngine() {
  hv::test::audio::BankSetBuilder b;
  b.Bus(hv::audio::kMasterBusId);
  b.Event(0x100, {0x1});
  b.Action(0x1, 0x0403, 0x10);
  b.Sound(0x10, 0, 1).node.props = {{7, 0.0f}};
  b.Event(0x101);  // plays nothing
  auto set = b.Build();
  set->media[1] = hv::test::audio::SineMedia({.frames = 48000});
  return std::make_unique<SoundEngine>(std::move(set));
}

TEST(DiskPlayback, AnEventIsHeardOnARealDevice) {
  ASSERT_TRUE(std::filesystem::exists(hv::test::audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  hv::test::ScratchDir dir;
  hv::test::ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "disk");
  env.Set("SDL_DISKAUDIOFILE", (dir / "played.raw").string());
  env.Set("SDL_DISKAUDIODELAY", "0");

  const auto engine = SineEngine();
  std::mutex mutex;
  std::condition_variable played;
  hv::test::LogCapture log;
  engine->PostEvent(0x100, 0, nullptr);  // heard from the first frame
  {
    hv::audio::MainOutput output;
    const bool opened = output.Open(
        48000, false,
        [&](float* out, unsigned frames, unsigned channels) {
          engine->Render(out, frames, channels);
          if (engine->FramesPlayed() > 48000) {
            std::lock_guard lock(mutex);
            played.notify_all();
          }
        },
        {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(output.RendererChannels(), 2u);
    for (int i = 0; i < 64; ++i) engine->PostEvent(0x101, 0, nullptr);  // from this thread, while SDL's renders
    std::unique_lock lock(mutex);
    // The timeout only keeps a broken driver from hanging the run.
    ASSERT_TRUE(played.wait_for(lock, std::chrono::seconds(60), [&] { return engine->FramesPlayed() > 48000; }));
    lock.unlock();
    output.Close();
  }
  hv::sdl::QuitSubSystem(hv::sdl::kInitAudio);
  EXPECT_EQ(log.LinesStartingWith("audio: playback at 48000 Hz (surround requested: false,").size(), 1u);

  // The driver writes silence while the device is paused, before the resume
  // and after the close: sox trims it from both ends.
  const hv::test::audio::SoxStats heard =
      hv::test::audio::SoxStat(dir / "played.raw", {"-t", "f32", "-r", "48000", "-c", "2"},
                               {"silence", "1", "1", "0", "reverse", "silence", "1", "1", "0", "reverse"});
  ASSERT_TRUE(heard.ok) << heard.error;
  EXPECT_NEAR(heard.roughFrequency, 1000.0, 20.0);

  const auto offline = SineEngine();
  offline->PostEvent(0x100, 0, nullptr);
  std::vector<float> render(48000 * 2);
  offline->Render(render.data(), 48000, 2);
  hv::test::WriteFileBytes(dir / "offline.wav", hv::test::audio::FloatWave(render, 2, 48000));
  const hv::test::audio::SoxStats reference = hv::test::audio::SoxStat(dir / "offline.wav");
  ASSERT_TRUE(reference.ok) << reference.error;
  EXPECT_NEAR(heard.rms, reference.rms, 0.01 * reference.rms);
}

}  // namespace
