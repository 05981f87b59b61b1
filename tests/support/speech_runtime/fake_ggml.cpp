// A fake libggml.so: keeps what ggml_backend_register receives. It needs
// libggml-base.so, which it finds only as the library already loaded.
#include "support/speech_runtime/fake_runtime_control.h"

namespace {
const hv::ggml_backend_reg* gRegistered = nullptr;
int gRegistrations = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) void ggml_backend_register(hv::ggml_backend_reg* reg) {
  gRegistered = reg;
  ++gRegistrations;
}

extern "C" __attribute__((visibility("default"))) const hv::ggml_backend_reg* HvFakeGgmlRegistered() {
  return gRegistered;
}

extern "C" __attribute__((visibility("default"))) int HvFakeGgmlRegistrations() { return gRegistrations; }
