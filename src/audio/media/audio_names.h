// Names and small tables of the sound engine that the bank reader shares:
// the 32-bit id of a name, the message name of a hierarchy object type and the
// set of property ids whose values a sound bank stores as integers. Pure
// functions, any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv::audio {

// The id under which the banks address a named event, state group, state,
// switch or game parameter: 32-bit FNV-1 (offset basis 0x811C9DC5, prime
// 16777619, multiply then XOR) over the name's bytes, with "A" to "Z" taken as
// their lower-case letters and every other byte (0x80 and above included) as
// it is. Not the same function as hv::HashName32 of the core library.
std::uint32_t HashName32(std::string_view name);

// The name of a hierarchy object type id (1 "State" to 20 "AuxBus"), used in
// the bank reader's messages; "Unknown" for every other id. Never null.
const char* HircTypeName(std::uint8_t type);

// True for the property ids whose values a bank stores as 32-bit signed
// integers (7, 14, 15, 17, 29, 40, 41, 43, 44); every other id, 45 and above
// included, is stored as a 32-bit float.
bool IsIntegerProp(std::uint8_t id);

}  // namespace hv::audio
