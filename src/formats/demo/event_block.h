// Timed events of cutscene streams and motion files.
//
// Event packet at L:  u32 id, u16 event count n, then n u32 block offsets
//                     from L (from L + 8).
// Event block at B:   u32 type code (low 32 bits of HashName48 of its name)
//                     u8  bits 0-5 section count s, bits 6-7 encoding e
//                     u8  int count ni, u8 float count nf, u8 code count ns
//                     B+8: s sections (start, end) of two i32 (e = 0), two
//                          i16 (e = 1), two i8 (e = 2) or nothing (e = 3:
//                          each section is (-1, -1))
//                     B+H: ni i32, nf f32, ns u64 (low 48 bits kept), with
//                          H = (s x pair width + 11) & 0x7FC
// A section value that is not negative carries a flag in bit 30, cleared
// from the kept value.
//
// "ExecCommand" events describe a functor call: the last integers form a
// descriptor tail (2, 3, 4 or 5 words) and the pairs before it name typed
// parameters that index into the value arrays. Decoding never fails loudly:
// a tail that does not parse leaves the event without parameters.
//
// Reads go through the bounded span reads (0 past the end). Offsets of a
// packet's table are read only where the table lies in the span, and the
// decoded arrays are charged to a budget proportional to the span, so that
// blocks which share bytes cannot multiply into an allocation flood.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/pathcode/read_budget.h"
#include "formats/pathcode/span_read.h"

namespace hv {

inline constexpr std::uint32_t kEventExecCommand = 0x2379C011;
inline constexpr std::uint32_t kEventDemoStart = 0xD3185DFF;
inline constexpr std::uint32_t kEventDemoEnd = 0xD2A6999A;
inline constexpr std::uint32_t kEventClipEnd = 0x2A36C514;
inline constexpr std::uint32_t kEventCreateCamera = 0x7F4D8E71;
inline constexpr std::uint32_t kEventDeleteCamera = 0xF4603510;
inline constexpr std::uint32_t kEventCreateModel = 0xC5806267;
inline constexpr std::uint32_t kEventDeleteModel = 0x75586EE7;
inline constexpr std::uint32_t kEventCreateLocator = 0x966D8EC3;
inline constexpr std::uint32_t kEventDeleteLocator = 0x3148F136;
inline constexpr std::uint32_t kEventVisibleModel = 0x3E09E7B9;
inline constexpr std::uint32_t kEventVisibleMesh = 0x6B491E18;

struct DemoEventSection {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool startFlag = false;
  bool endFlag = false;
};

// Parameter types of functor parameters.
enum DemoParamType : std::uint8_t {
  kParamInt = 0,
  kParamBool = 1,
  kParamFloat = 2,
  kParamCode = 3,
  kParamVec3 = 4,
  kParamVec4 = 5,
  kParamVec4b = 6,
  kParamVec4c = 7,
  kParamCode2 = 8,
  kParamUnknown = 9,
};

struct DemoEventParam {
  std::uint32_t code = 0;      // low 32 bits of HashName48 of the parameter's name
  std::uint16_t dataType = 0;  // entity-data property type number (flag bits 0x200, 0x400)
  std::uint8_t paramType = kParamUnknown;
  std::uint16_t valueIndex = 0;
  std::uint32_t components = 1;
  bool interpolated = false;
};

// The descriptor tail of a functor's integer array.
struct FunctorTail {
  std::uint32_t paramCount = 0;
  std::uint32_t interpolatedCount = 0;
  std::uint32_t extraWord = 0;
  std::int32_t length = -1;
  std::uint32_t tailSize = 0;
};

// Parses the tail at the end of `ints` into `tail` (which keeps its values
// where a form does not set them). False when no form matches.
bool ParseFunctorTail(std::span<const std::int32_t> ints, FunctorTail& tail);

// The parameter type and component count of a data type number.
void DemoParamTypeOf(std::uint16_t dataType, std::uint8_t& paramType, std::uint32_t& components);

struct DemoEvent {
  std::uint32_t type = 0;
  std::vector<DemoEventSection> sections;
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  std::vector<std::uint64_t> strings;  // 48-bit codes

  bool functor = false;
  bool hasDescriptor = false;
  std::uint32_t descriptor = 0;  // the last integer; flags in its high half
  std::uint64_t functorCode = 0;
  std::uint64_t lastCode = 0;
  std::uint64_t fifthFromLastCode = 0;
  std::uint32_t interpolatedCount = 0;
  std::uint32_t extraWord = 0;
  std::int32_t length = -1;
  std::uint32_t rawIntCount = 0;  // where the parameter pairs begin
  std::vector<DemoEventParam> params;

  // Reads the block at `offset`; false when its 8-byte header does not fit
  // or the budget (null: none) runs out.
  static bool Read(ByteSpan span, std::uint64_t offset, DemoEvent& out, ReadBudget* budget = nullptr);

  // Fills the functor fields from the arrays.
  void DecodeFunctor();

  const DemoEventParam* FindParam(std::uint32_t code) const;
  std::int32_t GetInt(std::uint32_t code, std::int32_t fallback) const;
  bool GetBool(std::uint32_t code, bool fallback) const;
  std::uint64_t GetU64(std::uint32_t code, std::uint64_t fallback) const;
  float GetFloat(std::uint32_t code, float fallback, bool secondSet = false) const;
  glm::vec4 GetVector(std::uint32_t code, const glm::vec4& fallback, bool secondSet = false) const;
};

// Reads the packet at `offset`: its id and every event block that reads.
// False when the packet header does not fit (nothing read) or when the
// budget (null: one for this span) runs out (the events read so far kept).
bool ReadDemoEventPacket(ByteSpan span, std::uint64_t offset, std::uint32_t& id, std::vector<DemoEvent>& events,
                         ReadBudget* budget = nullptr);

// The budget an event packet read of `span` starts with.
ReadBudget DemoEventBudget(ByteSpan span);

// The name of one of the twelve known event codes, or "".
std::string_view DemoEventName(std::uint32_t code);

}  // namespace hv
