// The controller speaker route's upkeep over a scripted route: attempts every
// 2 s while wanted, one warning per new reason, and what closes the route.
#include "app/loop/controller_route.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

struct FakeRoute {
  std::vector<std::string> reasons = {"busy"};  // the answers of Open, the last repeats
  int opens = 0, closes = 0;
  bool open = false;
  bool Open(std::uint32_t, std::string& error) {
    error = reasons[std::min<std::size_t>(static_cast<std::size_t>(opens), reasons.size() - 1)];
    ++opens;
    return false;
  }
  void Close() {
    ++closes;
    open = false;
  }
  bool IsOpen() const { return open; }
  bool IsSamePad(std::uint32_t) const { return false; }
  int Kind() const { return 0; }
};

ControllerRouteInputs DualSense() {
  ControllerRouteInputs in;
  in.pad = 7;
  in.padKind = 2;
  in.allowed = true;
  in.soundUp = true;
  in.haptics = true;
  return in;
}

TEST(ControllerRouteTest, FailingRouteIsTriedEveryTwoSecondsAndEachReasonLoggedOnce) {
  test::LogCapture log;
  FakeRoute route;
  route.reasons = {"busy", "busy", "gone", "gone", "busy"};
  ControllerRoute<FakeRoute> upkeep(route);
  ControllerRouteInputs in = DualSense();
  for (int frame = 0; frame < 600; ++frame) {  // 10 s at 60 frames a second
    in.nowNs = static_cast<std::uint64_t>(frame) * 16'666'667u;
    upkeep.Update(in);
  }
  EXPECT_EQ(route.opens, 5);
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"input: controller PCM unavailable: busy",
                                                         "input: controller PCM unavailable: gone",
                                                         "input: controller PCM unavailable: busy"}));
}

TEST(ControllerRouteTest, NothingIsTriedWithoutTheWishOrWhileFrozen) {
  struct Case {
    const char* what;
    void (*change)(ControllerRouteInputs&);
  };
  const Case cases[] = {
      {"no pad", [](ControllerRouteInputs& in) { in.pad = 0; }},
      {"no sound", [](ControllerRouteInputs& in) { in.soundUp = false; }},
      {"frozen", [](ControllerRouteInputs& in) { in.frozen = true; }},
      {"not allowed", [](ControllerRouteInputs& in) { in.allowed = false; }},
      {"volume 0", [](ControllerRouteInputs& in) { in.volume = 0.0f; }},
      {"an Xbox pad without the speaker", [](ControllerRouteInputs& in) { in.padKind = 0; }},
  };
  for (const Case& c : cases) {
    FakeRoute route;
    ControllerRoute<FakeRoute> upkeep(route);
    ControllerRouteInputs in = DualSense();
    c.change(in);
    upkeep.Update(in);
    EXPECT_EQ(route.opens, 0) << c.what;
  }
}

}  // namespace
}  // namespace hv
