#include "formats/texture/texture_trace.h"

namespace hv {

// The program's data trace is not linked into this library yet; until it is,
// texture decodes are not recorded.
void TraceTextureFile(std::string_view) {}

}  // namespace hv
