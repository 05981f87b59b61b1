#include "formats/entity/entity_trace.h"

namespace hv::zelk2 {

// The program's data trace is not linked into this library yet; until it is,
// lookups are not recorded.
std::uint32_t TraceIntern(std::string_view) { return 0; }
void TraceProp(std::uint32_t, std::string_view, std::string_view) {}

}  // namespace hv::zelk2
