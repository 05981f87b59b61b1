// The program's per-frame services after the fixed ticks and before the
// view camera: the presence texts, the HV_TEST_SET_FG switch and the
// progress write-back into hv.ini. RunGame owns one; the rules live in
// app/loop/progress_services.h.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

#include "app/app.h"
#include "app/loop/progress_services.h"

namespace hv {
namespace game {
class Game;
}

class FrameServices {
 public:
  FrameServices(App& app, game::Game& game);
  ~FrameServices();
  FrameServices(const FrameServices&) = delete;
  FrameServices& operator=(const FrameServices&) = delete;

  // The services of frame `frame`, in their order.
  void Frame(std::uint64_t frame);

 private:
  App& app_;
  game::Game& game_;
  FrameGenerationTestSwitch fgTest_;
  ProgressWriteBack progress_;
  std::unique_ptr<ProgressGame> progressGame_;
  std::int64_t presenceStart_;
};

}  // namespace hv
