// The data trace as the entity reader uses it: the data set's path is
// interned once per load, and every property lookup is reported with the
// entity's class. Both do nothing while the trace is off.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv::zelk2 {

std::uint32_t TraceIntern(std::string_view path);
void TraceProp(std::uint32_t file, std::string_view className, std::string_view property);

}  // namespace hv::zelk2
