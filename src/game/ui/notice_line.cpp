#include "game/ui/notice_line.h"

#include <algorithm>

namespace hv::game {

bool NoticeLine::Push(std::string_view text) {
  if (text.empty()) return false;
  if (!current_.empty() && text == current_ && !Finished()) return false;
  if (std::find(queue_.begin(), queue_.end(), text) != queue_.end()) return false;
  queue_.emplace_back(text);
  return true;
}

void NoticeLine::Update(float seconds, bool allowed) {
  shown_ = false;
  takenAway_ = false;
  // 1. The next notice once the current one has gone.
  if (current_.empty() || Finished()) {
    if (!queue_.empty()) {
      current_ = std::move(queue_.front());
      queue_.pop_front();
      timer_ = -1.0f;
      done_ = false;
    }
    if (current_.empty()) return;
  }
  // 2. Nothing more to show of a notice that has gone.
  if (Finished()) return;
  if (allowed) {
    // 3. The clock starts on the first frame it may show.
    timer_ = timer_ < 0.0f ? 0.0f : timer_ + seconds;
    shown_ = timer_ < kShowSeconds;
    return;
  }
  // 4. Hidden: read when it showed long enough, else it starts again.
  if (timer_ >= kReadSeconds) {
    done_ = true;
  } else if (timer_ >= 0.0f) {
    takenAwayAfter_ = timer_;
    timer_ = -1.0f;
    takenAway_ = true;
  }
}

float NoticeLine::Opacity() const {
  if (current_.empty() || timer_ < 0.0f || Finished()) return 0.0f;
  float opacity = 1.0f;
  if (timer_ < 0.5f) {
    opacity = 2.0f * timer_;
  } else if (timer_ > kShowSeconds - 1.0f) {
    opacity = kShowSeconds - timer_;
  }
  return std::clamp(opacity, 0.0f, 1.0f);
}

}  // namespace hv::game
