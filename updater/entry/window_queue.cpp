/*
 * Guards the messages and the wake callback with one mutex, held just long enough to copy, move or
 * swap them.
 */
#include "updater/entry/window_queue.h"

namespace hv::setup {

void WindowQueue::Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                       std::unique_ptr<MessagePayload> payload) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(WindowMessage{message, wParam, lParam, std::move(payload)});
    // Called from a copy after unlocking, so wake may itself use the queue, and SetWake may
    // replace wake_ meanwhile.
    wake = wake_;
  }
  if (wake) wake();
}

std::vector<WindowMessage> WindowQueue::Take() {
  std::deque<WindowMessage> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(messages_);
  }
  return std::vector<WindowMessage>(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
}

void WindowQueue::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

}  // namespace hv::setup
