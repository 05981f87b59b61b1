// Windows HDR in the frame loop: when the player wants HDR output and lets
// the game switch Windows' own HDR mode (display.hdr and
// display.hdr_windows_switch), the loop turns it on for the game window's
// display, keeps that ownership on disk (display.hdr_windows_held) so that a
// crash is repaired at the next start, turns it off again when it is no
// longer wanted and when the game closes, and follows the display's state
// with a background query that runs again whenever the window gains the
// focus, changes display, or six times a second apart after a switch.
//
// Switch test switches: HV_HDR_SWITCH_DRY (set: every switch counts as done
// without asking the system; "off": the query reports off and possible) and
// HV_TEST_HDR_TOGGLE (frame numbers at which display.hdr flips).
//
// Outside Windows the switch and the query answer "not available on this
// system": the state stays unknown, HDR is never possible and nothing is
// switched; only a crash recovery reports its failure.
//
// Main thread, except the query's own thread (WindowsHdrQuery).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"

namespace hv {

// One background read of the display's HDR state at a time. Restart joins
// the previous thread first. The results are atomics the loop reads; when
// no thread can be made, Restart logs a warning and the last answers stay.
class WindowsHdrQuery {
 public:
  struct Answer {
    int state = -1;  // -1 unknown, 0 off, 1 on
    bool possible = false;
  };
  using Reader = std::function<Answer()>;

  explicit WindowsHdrQuery(Reader reader) : reader_(std::move(reader)) {}
  ~WindowsHdrQuery() { Join(); }
  WindowsHdrQuery(const WindowsHdrQuery&) = delete;
  WindowsHdrQuery& operator=(const WindowsHdrQuery&) = delete;

  void Restart();
  void Join();

  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;
  // Replaces StartThread as the way Restart starts the query, so that tests
  // can make the start fail; empty restores StartThread.
  void SetThreadStartForTesting(ThreadStart start) { threadStart_ = std::move(start); }
  int state() const { return state_.load(); }
  bool possible() const { return possible_.load(); }

 private:
  Reader reader_;
  ThreadStart threadStart_;  // empty: StartThread
  std::thread thread_;
  std::atomic<int> state_{-1};
  std::atomic<bool> possible_{false};
};

// What the ownership logic asks of the system and of the program.
class WindowsHdrServices {
 public:
  virtual ~WindowsHdrServices() = default;
  virtual bool Switch(bool on) = 0;  // Windows' HDR switch for the window's display
  virtual void RestartQuery() = 0;
  virtual int QueryState() = 0;  // -1 unknown
  virtual bool QueryPossible() = 0;
  virtual void SaveSettings() = 0;  // writes hv.ini when there is a settings file
  virtual void SetRendererHdr(bool on) = 0;
  virtual void RequestOutputRebuild() = 0;
  virtual std::uint64_t NowNs() = 0;  // steady clock
};

// The frame numbers of HV_TEST_HDR_TOGGLE ("10,10,20"), in the order given.
std::vector<std::uint64_t> ParseHdrToggleFrames(const char* value);

class WindowsHdrOwner {
 public:
  // `dry` from HV_HDR_SWITCH_DRY (null: unset); `window`: a window handle exists.
  WindowsHdrOwner(WindowsHdrServices& services, Settings& settings, bool window, const char* dry,
                  const char* toggleFrames);

  // Set-up: the recovery of an HDR left on by an earlier run, the first query.
  void Start(bool focused);
  // The per-frame part, at the head of the frame.
  void Frame(std::uint64_t frame, bool focused, std::uint32_t display);
  // At the end of the run: an HDR this run owns is turned back off.
  void Exit();

  bool dryOff() const { return dryOff_; }
  bool owned() const { return owned_; }
  int state() const { return state_; }
  bool possible() const { return possible_; }

 private:
  void SetHeld(bool held);

  WindowsHdrServices& services_;
  Settings& settings_;
  bool window_;
  bool dry_;
  bool dryOff_;
  std::vector<std::uint64_t> toggles_;
  bool owned_ = false;
  bool failed_ = false;
  int state_ = 0;
  bool possible_ = false;
  int requeries_ = 0;
  std::uint64_t nextRequery_ = 0;
  int lastReported_ = -1;
  std::uint32_t display_ = 0;
  bool focused_ = false;
};

}  // namespace hv
