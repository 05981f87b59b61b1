// The notice line of the game UI: short texts shown one at a time at the
// bottom of the screen, each for 7.5 seconds, fading in over the first half
// second and out over the last second. A notice hidden before it could be
// read (less than 2 s on screen) starts again from the beginning the next
// time notices may show; one hidden later counts as read.
//
// A pure state machine over seconds: the game UI decides when notices may
// show (Update's `allowed`), logs, and draws the current text with Opacity.
// Main thread only.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace hv::game {

class NoticeLine {
 public:
  // How long a notice shows, and how long it must have shown to count as read.
  static constexpr float kShowSeconds = 7.5f;
  static constexpr float kReadSeconds = 2.0f;

  // Queues `text`. Refused (false) when it is empty, when it is the current
  // notice while that one still shows or waits to show, or when it waits in
  // the queue already.
  bool Push(std::string_view text);
  // One frame of `seconds`. `allowed`: notices may show in this frame.
  void Update(float seconds, bool allowed);
  // 0..1: 2 x timer over the first 0.5 s, 7.5 - timer over the last second,
  // 1 between; 0 before the notice first shows, once it has run out and when
  // it is read.
  float Opacity() const;

  // The notice being shown or waiting to show; empty for none.
  const std::string& current() const { return current_; }
  const std::deque<std::string>& queue() const { return queue_; }
  // Seconds shown; -1 before the current notice first shows.
  float timer() const { return timer_; }
  // The current notice is visible in this frame.
  bool shown() const { return shown_; }
  // The current notice has been read.
  bool done() const { return done_; }
  // The current notice was hidden too early in this frame, after
  // takenAwayAfter() seconds, and starts again.
  bool takenAway() const { return takenAway_; }
  float takenAwayAfter() const { return takenAwayAfter_; }

 private:
  bool Finished() const { return done_ || timer_ >= kShowSeconds; }

  std::string current_;
  std::deque<std::string> queue_;
  float timer_ = -1.0f;
  bool shown_ = false;
  bool done_ = false;
  bool takenAway_ = false;
  float takenAwayAfter_ = 0.0f;
};

}  // namespace hv::game
