// A voice-loop microphone that no device can open: every open fails at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/loop/voice_loop.h"

namespace hv::test {

class NoMicrophone final : public VoiceMicrophone {
 public:
  int Open(int, const std::string&) override { return 2; }
  bool IsOpen() override { return false; }
  bool OpenPending() override { return false; }
  void Close() override {}
  bool SetMonitoring(bool on) override { return !on; }
  void Read(std::vector<std::int16_t>&) override {}
};

}  // namespace hv::test
