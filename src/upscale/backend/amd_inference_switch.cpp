/*
 * Answers a switch from the environment and keeps the answer in an atomic until it is reset.
 */
#include "upscale/backend/amd_inference_switch.h"

#include <atomic>
#include <cstdlib>

namespace hv {
namespace {

// -1 unread, else 0 or 1.
std::atomic<int> gAmdInference{-1};

}  // namespace

bool AmdInferenceSwitch() {
  int v = gAmdInference.load();
  // Threads racing here may each read the variable; while it is unchanged they store the same
  // answer.
  if (v < 0) {
    const char* text = std::getenv("HV_FSR_RR_INPUT_CHECK");
    v = text != nullptr && text[0] == '2' ? 1 : 0;
    gAmdInference.store(v);
  }
  return v == 1;
}

void ResetAmdInferenceSwitch() { gAmdInference.store(-1); }

}  // namespace hv
