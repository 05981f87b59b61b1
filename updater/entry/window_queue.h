// The message queue of one updater window. Worker threads never touch a
// window: they post messages to its queue, and the window's own thread takes
// them out and acts on them. A message is a number (kAppMessage + n for the
// updater's own), two integers and an optional payload on the heap whose
// ownership passes with the message: the window's thread frees it after use,
// and whatever is still queued when the queue goes away is freed with it.
//
// Post may be called from any thread at any time while the queue exists;
// Take and SetWake belong to the window's thread. Messages of one thread
// arrive in the order that thread posted them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace hv::setup {

// The first number of the messages that the updater defines for itself.
inline constexpr std::uint32_t kAppMessage = 0x8000;

// A message's payload; Payload<T> holds one value of any type.
struct MessagePayload {
  virtual ~MessagePayload() = default;
};

template <class T>
struct Payload final : MessagePayload {
  explicit Payload(T v) : value(std::move(v)) {}
  T value;
};

struct WindowMessage {
  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  std::unique_ptr<MessagePayload> payload;  // may be null

  // The payload's value when it is a Payload<T>, else null.
  template <class T>
  T* PayloadAs() const {
    auto* typed = dynamic_cast<Payload<T>*>(payload.get());
    return typed != nullptr ? &typed->value : nullptr;
  }
};

class WindowQueue {
 public:
  WindowQueue() = default;
  WindowQueue(const WindowQueue&) = delete;
  WindowQueue& operator=(const WindowQueue&) = delete;

  void Post(std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0,
            std::unique_ptr<MessagePayload> payload = nullptr);
  // Posts a message whose payload is `value`.
  template <class T>
  void PostValue(std::uint32_t message, std::uint64_t wParam, T value) {
    Post(message, wParam, 0, std::make_unique<Payload<T>>(std::move(value)));
  }

  // Every message queued so far, oldest first; the queue is empty after.
  std::vector<WindowMessage> Take();

  // `wake` is called after every post, on the posting thread and outside the
  // queue's lock (to wake the window's event loop); empty for none.
  void SetWake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::deque<WindowMessage> messages_;
  std::function<void()> wake_;
};

}  // namespace hv::setup
