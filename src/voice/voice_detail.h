// Why the voice recogniser is in its state: the detail code that the speech
// runtime's loading, the model loading and the recogniser share.
#pragma once

#include <cstdint>

namespace hv {

enum class VoiceDetail : std::int32_t {
  None = 0,        // nothing to report (the runtime is usable)
  Loading,         // the models are loading, or a model failed to load
  FilesMissing,    // a file the recogniser needs is not in the voice folder
  RuntimeFailed,   // the speech library could not be loaded or bound
  CpuUnsupported,  // the library loaded, but no CPU variant runs here
};

}  // namespace hv
