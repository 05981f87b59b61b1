// Names and small tables of the sound engine that the bank reader shares:
// the message name of a hierarchy object type and the set of property ids
// whose values a sound bank stores as integers. Pure functions, any thread.
#pragma once

#include <cstdint>

namespace hv::audio {

// The name of a hierarchy object type id (1 "State" to 20 "AuxBus"), used in
// the bank reader's messages; "Unknown" for every other id. Never null.
const char* HircTypeName(std::uint8_t type);

// True for the property ids whose values a bank stores as 32-bit signed
// integers (7, 14, 15, 17, 29, 40, 41, 43, 44); every other id, 45 and above
// included, is stored as a 32-bit float.
bool IsIntegerProp(std::uint8_t id);

}  // namespace hv::audio
