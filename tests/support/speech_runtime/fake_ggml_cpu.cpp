// A fake ggml CPU variant (libggml-cpu-<name>.so): its score and the API
// version of its registration come from its build (HV_FAKE_SCORE,
// HV_FAKE_API_VERSION; HV_FAKE_NO_INIT leaves ggml_backend_init out). When
// loaded, its initialiser notes the file in libggml-base.so, as a real
// variant's code would run then; its registration names that file.
#include <dlfcn.h>

#include <cstring>

#include "support/speech_runtime/fake_runtime_control.h"

namespace {

// The path this copy was loaded from; static storage of the loader's own.
const char* OwnFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnFile), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

__attribute__((constructor)) void NoteLoad() {
  const char* file = OwnFile();
  const char* slash = std::strrchr(file, '/');
  HvFakeGgmlBaseNoteLoad(slash != nullptr ? slash + 1 : file);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ggml_backend_score() { return HV_FAKE_SCORE; }

#ifndef HV_FAKE_NO_INIT
extern "C" __attribute__((visibility("default"))) hv::ggml_backend_reg* ggml_backend_init() {
  static hv::test::FakeCpuRegistration registration{HV_FAKE_API_VERSION, OwnFile()};
  // The loader reads the record's first field, the API version.
  return reinterpret_cast<hv::ggml_backend_reg*>(&registration);
}
#endif
