// The idle check that stands for the send and receive time-outs, on a made-up
// timeline: time before the connection stands is the connect time-out's and
// never counts as idle time; once connected, a transfer that moves no byte
// for longer than the time-out ends.
#include "update/net/curl_session.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hv::net {
namespace {

using std::chrono::milliseconds;

TEST(IdleCheck, ConnectTimeIsNotIdleTime) {
  IdleCheck check(nullptr, 1000);
  const auto t0 = std::chrono::steady_clock::now();
  // A slow connect and handshake: 900 ms, nothing moved.
  EXPECT_FALSE(check.Observe(false, 0, t0));
  EXPECT_FALSE(check.Observe(false, 0, t0 + milliseconds(900)));
  // Connected; the server thinks for 900 ms more: 1.8 s since the start, but
  // only 0.9 s idle.
  EXPECT_FALSE(check.Observe(true, 0, t0 + milliseconds(900)));
  EXPECT_FALSE(check.Observe(true, 0, t0 + milliseconds(1800)));
  EXPECT_FALSE(check.TimedOut());
  // Bytes move, then stop for longer than the time-out.
  EXPECT_FALSE(check.Observe(true, 10, t0 + milliseconds(1900)));
  EXPECT_FALSE(check.Observe(true, 10, t0 + milliseconds(2900)));
  EXPECT_TRUE(check.Observe(true, 10, t0 + milliseconds(2901)));
  EXPECT_TRUE(check.TimedOut());
}

TEST(IdleCheck, ALongConnectIsNeverEndedHereAndNoTimeOutMeansNone) {
  IdleCheck slow(nullptr, 1000);
  const auto t0 = std::chrono::steady_clock::now();
  for (int s = 0; s <= 60; ++s) EXPECT_FALSE(slow.Observe(false, 0, t0 + milliseconds(1000 * s))) << s;
  EXPECT_FALSE(slow.TimedOut());
  IdleCheck none(nullptr, 0);
  EXPECT_FALSE(none.Observe(true, 5, t0));
  EXPECT_FALSE(none.Observe(true, 5, t0 + milliseconds(3600000)));
  EXPECT_FALSE(none.TimedOut());
}

}  // namespace
}  // namespace hv::net
