// The program's session over a run without a window or devices: the frame
// time its per-frame consumers move by.
#include "app/program_session.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "game/session/game.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// A hitch of seconds (a long load, a debugger stop) reaches the free camera,
// the theater cameras, the photo notice, the rumble and the VR frame as the
// loop's capped frame time, not as the clock's difference: otherwise the
// free camera would cross metres in one step, through walls.
TEST(ProgramSession, AHitchReachesTheFramesConsumersCapped) {
  App app;
  app.settings.network.discord_presence = false;
  Vfs vfs;
  game::Game game{vfs, nullptr};
  game::GameUi ui;
  vk::PipelineWarmup warmup;
  ProgramFrameHeadServices headServices(nullptr);
  FrameHead head(headServices, false, 0.0f);
  ProgramHdrServices hdrServices(app, true);
  WindowsHdrOwner hdr(hdrServices, app.settings, false, "off", nullptr);
  std::uint64_t now = 1'000'000'000;
  ProgramSession session(app, game, ui, warmup, nullptr, head, hdr, hdrServices, [&now] { return now; }, 0);

  struct Step {
    std::uint64_t ns;
    double want;
  };
  // With a window the loop caps the frame at 0.1 s (and no frame is
  // shorter than 0.1 ms); without one each frame is one display frame.
  for (const bool window : {true, false}) {
    SCOPED_TRACE(window ? "window" : "headless");
    const Step steps[] = {
        {3'000'000'000, window ? 0.1 : 1.0 / 144.0},
        {16'000'000, window ? 0.016 : 1.0 / 144.0},
        {0, window ? 0.0001 : 1.0 / 144.0},
    };
    for (const Step& s : steps) {
      now += s.ns;
      const double elapsed = session.ElapsedSeconds();
      EXPECT_DOUBLE_EQ(elapsed, static_cast<double>(s.ns) * 1e-9);
      InputState frame;
      session.Sample(frame, FrameDelta(window, elapsed, 144.0f, 60.0f));
      EXPECT_DOUBLE_EQ(session.FrameSeconds(), s.want);
    }
  }
  hdrServices.JoinQuery();
}

}  // namespace
}  // namespace hv
