// What the fake speech runtime's libraries (fake_*.cpp here) share with the
// tests that load them: the record a fake CPU variant registers, and the
// control record of the fake libwhisper.so, through which a test scripts its
// answers and reads what the program handed it.
#pragma once

#include <cstdint>

#include "voice/whisper_abi.h"

namespace hv::test {

// A fake variant's registration: the API version its build was given, then
// the file it was loaded from (the copy in the voice folder).
struct FakeCpuRegistration {
  std::int32_t api_version;
  const char* library;
};

// The fake libwhisper.so's state, one per loaded copy.
struct FakeWhisperControl {
  // What whisper_log_set received last, and how often it was called.
  ggml_log_callback logCallback = nullptr;
  void* logUserData = nullptr;
  int logSetCalls = 0;
};

}  // namespace hv::test

extern "C" {
// libggml-base.so: notes a variant whose initialisers ran (its file name),
// and lists those notes joined with ',' in order.
void HvFakeGgmlBaseNoteLoad(const char* file);
const char* HvFakeGgmlBaseLoads();
// libggml.so: the registration ggml_backend_register received last (null:
// none) and how many it received.
const hv::ggml_backend_reg* HvFakeGgmlRegistered();
int HvFakeGgmlRegistrations();
// libwhisper.so: its control record.
hv::test::FakeWhisperControl* HvFakeWhisperControl();
}
