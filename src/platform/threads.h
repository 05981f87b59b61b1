// The program's threads. Every thread the program starts goes through
// StartThread (or StartAsync for a task with a result), which first gives the
// new thread an alternate signal stack:
// a signal handler then still has a stack to run on after the thread has
// overflowed its own, so the crash handler catches a stack overflow on any
// thread, not only on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace hv {

// Bytes of the alternate signal stack each thread gets.
inline constexpr std::size_t kSignalStackSize = 262144;

// Gives the calling thread an alternate signal stack of kSignalStackSize
// bytes with an inaccessible guard page below it, once per thread; when the
// thread ends the stack is switched off and its memory unmapped (kept instead
// if a handler is still running on it then). False when none could be set up
// (the thread then runs without one, as before).
bool ReserveSignalStack();

// Starts a thread that reserves its signal stack and then calls
// f(args...), exactly as std::thread(f, args...) would (arguments are copied
// or moved into the thread; throws std::system_error when it cannot start).
template <class F, class... Args>
std::thread StartThread(F&& f, Args&&... args) {
  return std::thread(
      [](std::decay_t<F> fn, std::decay_t<Args>... as) {
        ReserveSignalStack();
        std::invoke(std::move(fn), std::move(as)...);
      },
      std::forward<F>(f), std::forward<Args>(args)...);
}

// Runs f() on a new thread that reserves its signal stack first, exactly as
// std::async(std::launch::async, f) would: the result or exception comes
// through the future, and the future's last holder waits for the thread to
// end (so a task may use what outlives its future).
template <class F>
std::future<std::invoke_result_t<std::decay_t<F>>> StartAsync(F&& f) {
  return std::async(std::launch::async, [fn = std::decay_t<F>(std::forward<F>(f))]() mutable {
    ReserveSignalStack();
    return std::invoke(std::move(fn));
  });
}

}  // namespace hv
