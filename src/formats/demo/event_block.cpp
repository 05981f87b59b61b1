/*
 * Decodes the events of one packet and gives typed access to their parameters. ReadDemoEventPacket
 * follows the offset table and hands each event to DemoEvent::Read, which unpacks its arrays and
 * charges them to a budget shared by the packet. For command events DecodeFunctor then works from
 * the end of the int array: ParseFunctorTail recognises the closing words, and the pairs before
 * them become params. The getters look up a code in params and use its index to reach into the
 * event's arrays.
 */
#include "formats/demo/event_block.h"

#include <algorithm>
#include <utility>

namespace hv {

namespace {

constexpr std::uint64_t kCode48Mask = (std::uint64_t{1} << 48) - 1;
// Budget units an event costs beyond its arrays: it is a sizeable record even
// when its arrays are empty.
constexpr std::uint64_t kEventBaseCost = 64;

std::uint32_t Lo(std::uint32_t x) { return x & 0xFFFF; }
std::uint32_t Hi(std::uint32_t x) { return x >> 16; }

// Bit 30 is a flag only in values of zero or more: 0x40000064 becomes 100 with the flag set. In -1
// that bit is part of the negative number, so negatives are kept whole. Values widened from 8 or
// 16 bits cannot carry the flag.
DemoEventSection DecodeSectionPair(std::int32_t start, std::int32_t end) {
  DemoEventSection s;
  auto decode = [](std::int32_t v, std::int32_t& kept, bool& flag) {
    if (v >= 0) {
      kept = v & ~(std::int32_t{1} << 30);
      flag = (v & (std::int32_t{1} << 30)) != 0;
    } else {
      kept = v;
      flag = false;
    }
  };
  decode(start, s.start, s.startFlag);
  decode(end, s.end, s.endFlag);
  return s;
}

}  // namespace

// Works backwards: w(k) is the k-th int from the end, so n must be at least k before it is used.
// Each form tests its marker words before writing, so a failed parse leaves tail unchanged.
bool ParseFunctorTail(std::span<const std::int32_t> ints, FunctorTail& tail) {
  const std::size_t n = ints.size();
  auto w = [&](std::size_t k) { return static_cast<std::uint32_t>(ints[n - k]); };
  if (n < 2 || Lo(w(1)) != 6) return false;
  if (w(1) & (1u << 17)) {
    if (n < 5 || Lo(w(2)) != 4) return false;
    tail.paramCount = Hi(w(5));
    tail.length = static_cast<std::int32_t>(w(3));
    tail.tailSize = 5;
    return true;
  }
  if (Lo(w(2)) != 2) return false;
  if (Hi(w(2)) == 0) {
    tail.paramCount = 0;
    tail.tailSize = 2;
    return true;
  }
  if (Hi(w(2)) == 1 && n != 2) {
    if (Lo(w(3)) != 5 && Lo(w(3)) != 3) return false;
    tail.paramCount = Hi(w(3));
    tail.tailSize = 3;
    return true;
  }
  if (n < 4 || Hi(w(2)) != 2 || Lo(w(3)) != 4 || (w(4) >> 24) != 1) return false;
  // The parameter count is the sum of two fields. With w(3) = 0x00030004 and w(4) = 0x01020005
  // there are 2 interpolated parameters, 3 + 2 = 5 in total, and extraWord is 5.
  tail.interpolatedCount = (w(4) >> 16) & 0xFF;
  tail.paramCount = Hi(w(3)) + tail.interpolatedCount;
  tail.extraWord = Lo(w(4));
  tail.tailSize = 4;
  return true;
}

void DemoParamTypeOf(std::uint16_t dataType, std::uint8_t& paramType, std::uint32_t& components) {
  components = 1;
  switch (dataType) {
    case 4:
    case 5: paramType = kParamInt; break;
    case 10: paramType = kParamBool; break;
    case 8: paramType = kParamFloat; break;
    case 11:
    case 22: paramType = kParamCode; break;
    case 14:
    case 526:
    case 1038:
      paramType = kParamVec3;
      components = 3;
      break;
    case 15:
    case 16:
      paramType = kParamVec4;
      components = 4;
      break;
    case 528:
      paramType = kParamVec4b;
      components = 4;
      break;
    case 19:
      paramType = kParamVec4c;
      components = 4;
      break;
    case 20: paramType = kParamCode2; break;
    default: paramType = kParamUnknown; break;
  }
}

bool DemoEvent::Read(ByteSpan span, std::uint64_t b, DemoEvent& out, ReadBudget* budget) {
  if (!SpanHas(span.size(), b, 8)) return false;
  out = DemoEvent{};
  out.type = ReadU32(span, b);
  // One byte holds two fields: 0x83 means 3 sections with width code 2, so 2 bytes per pair.
  const std::uint8_t countByte = ReadU8(span, b + 4);
  const std::uint32_t s = countByte & 63;
  const std::uint32_t e = countByte >> 6;
  const std::uint32_t ni = ReadU8(span, b + 5);
  const std::uint32_t nf = ReadU8(span, b + 6);
  const std::uint32_t ns = ReadU8(span, b + 7);
  // Charged before the arrays are allocated, because several offsets may lead to the same bytes. 2
  // sections, 3 ints, 1 float and 2 strings cost 64 + 24 + 12 + 4 + 16 = 120.
  if (budget && !budget->Take(kEventBaseCost + 12ull * s + 4ull * ni + 4ull * nf + 8ull * ns)) return false;

  // Bytes per start and end pair; code 3 stores none, and its sections read as -1.
  static constexpr std::uint32_t kPairWidth[4] = {8, 4, 2, 0};
  const std::uint32_t w = kPairWidth[e];
  out.sections.reserve(s);
  for (std::uint32_t i = 0; i < s; ++i) {
    const std::uint64_t p = b + 8 + static_cast<std::uint64_t>(i) * w;
    std::int32_t start, end;
    switch (e) {
      case 0:
        start = static_cast<std::int32_t>(ReadU32(span, p));
        end = static_cast<std::int32_t>(ReadU32(span, p + 4));
        break;
      case 1:
        // The signed cast extends the sign, so 0xFFFF becomes -1 and not 65535.
        start = static_cast<std::int16_t>(ReadU16(span, p));
        end = static_cast<std::int16_t>(ReadU16(span, p + 2));
        break;
      case 2:
        start = static_cast<std::int8_t>(ReadU8(span, p));
        end = static_cast<std::int8_t>(ReadU8(span, p + 1));
        break;
      default:
        start = -1;
        end = -1;
        break;
    }
    out.sections.push_back(DecodeSectionPair(start, end));
  }

  // The 8-byte head plus the pairs, rounded up to 4: 3 pairs of 2 bytes make 14, so the ints start
  // at 16. The largest sum, 63 * 8 + 11 = 515, fits under the mask, which therefore clears only
  // the low two bits.
  const std::uint64_t h = (static_cast<std::uint64_t>(s) * w + 11) & 0x7FC;
  std::uint64_t p = b + h;
  out.ints.resize(ni);
  for (std::uint32_t i = 0; i < ni; ++i, p += 4) out.ints[i] = static_cast<std::int32_t>(ReadU32(span, p));
  out.floats.resize(nf);
  for (std::uint32_t i = 0; i < nf; ++i, p += 4) out.floats[i] = ReadF32(span, p);
  out.strings.resize(ns);
  for (std::uint32_t i = 0; i < ns; ++i, p += 8) out.strings[i] = ReadU64(span, p) & kCode48Mask;

  out.rawIntCount = ni;
  if (out.type == kEventExecCommand) out.DecodeFunctor();
  return true;
}

void DemoEvent::DecodeFunctor() {
  functor = true;
  params.clear();
  const std::size_t n = ints.size();
  const std::size_t ns = strings.size();
  // All ints count as plain values until a descriptor is recognised.
  rawIntCount = static_cast<std::uint32_t>(n);
  if (ns >= 5) {
    functorCode = strings[ns - 2];
    lastCode = strings[ns - 1];
    fifthFromLastCode = strings[ns - 5];
  }
  if (n == 0) return;
  // Stored even when the tail is not recognised; hasDescriptor tells the two cases apart.
  descriptor = static_cast<std::uint32_t>(ints[n - 1]);

  FunctorTail tail;
  if (!ParseFunctorTail(ints, tail)) return;
  // With 12 ints, 3 parameters and a tail of 3, first is 12 - (6 + 3) = 3: ints 0 to 2 are values,
  // 3 to 8 are pairs and 9 to 11 the tail. The signed type lets a count too large for the array
  // show up as a negative number.
  const std::int64_t first =
      static_cast<std::int64_t>(n) - (2 * static_cast<std::int64_t>(tail.paramCount) + tail.tailSize);
  if (first < 0) return;
  hasDescriptor = true;
  rawIntCount = static_cast<std::uint32_t>(first);
  interpolatedCount = tail.interpolatedCount;
  extraWord = tail.extraWord;
  length = tail.length;
  params.reserve(tail.paramCount);
  for (std::uint32_t i = 0; i < tail.paramCount; ++i) {
    const std::size_t at = static_cast<std::size_t>(first) + 2ull * i;
    DemoEventParam param;
    param.code = static_cast<std::uint32_t>(ints[at]);
    const std::uint32_t packed = static_cast<std::uint32_t>(ints[at + 1]);
    param.dataType = static_cast<std::uint16_t>(Hi(packed));
    param.valueIndex = static_cast<std::uint16_t>(Lo(packed));
    DemoParamTypeOf(param.dataType, param.paramType, param.components);
    // The interpolated parameters come first in the pair list.
    param.interpolated = i < tail.interpolatedCount;
    params.push_back(param);
  }
}

const DemoEventParam* DemoEvent::FindParam(std::uint32_t code) const {
  for (const DemoEventParam& p : params)
    if (p.code == code) return &p;
  return nullptr;
}

std::int32_t DemoEvent::GetInt(std::uint32_t code, std::int32_t fallback) const {
  const DemoEventParam* p = FindParam(code);
  if (!p || (p->paramType != kParamInt && p->paramType != kParamBool)) return fallback;
  // The limit is rawIntCount, so an index cannot pick up a parameter pair or a tail word as a
  // value.
  if (p->valueIndex >= rawIntCount || p->valueIndex >= ints.size()) return fallback;
  return ints[p->valueIndex];
}

bool DemoEvent::GetBool(std::uint32_t code, bool fallback) const {
  if (!FindParam(code)) return fallback;
  return GetInt(code, fallback ? 1 : 0) != 0;
}

std::uint64_t DemoEvent::GetU64(std::uint32_t code, std::uint64_t fallback) const {
  const DemoEventParam* p = FindParam(code);
  if (!p || (p->paramType != kParamCode && p->paramType != kParamCode2)) return fallback;
  if (p->valueIndex >= strings.size()) return fallback;
  return strings[p->valueIndex];
}

float DemoEvent::GetFloat(std::uint32_t code, float fallback, bool secondSet) const {
  const DemoEventParam* p = FindParam(code);
  if (!p || p->paramType != kParamFloat) return fallback;
  // An interpolated float has its second value right after the first.
  const std::size_t index = static_cast<std::size_t>(p->valueIndex) + ((secondSet && p->interpolated) ? 1 : 0);
  return index < floats.size() ? floats[index] : fallback;
}

glm::vec4 DemoEvent::GetVector(std::uint32_t code, const glm::vec4& fallback, bool secondSet) const {
  const DemoEventParam* p = FindParam(code);
  if (!p) return fallback;
  switch (p->paramType) {
    case kParamFloat:
    case kParamVec3:
    case kParamVec4:
    case kParamVec4b:
    case kParamVec4c: break;
    default: return fallback;
  }
  // Starting from the fallback keeps its parts wherever the event has none: a three-component
  // value leaves w alone, and so does an index past the floats.
  glm::vec4 out = fallback;
  // The second set follows the first whole one: three components at index 4 use floats 4 to 6,
  // then 7 to 9.
  const std::size_t start =
      static_cast<std::size_t>(p->valueIndex) + ((secondSet && p->interpolated) ? p->components : 0);
  const std::uint32_t count = std::min<std::uint32_t>(p->components, 4);
  for (std::uint32_t c = 0; c < count; ++c)
    if (start + c < floats.size()) out[static_cast<int>(c)] = floats[start + c];
  return out;
}

ReadBudget DemoEventBudget(ByteSpan span) { return ReadBudget::ForBytes(span.size(), 8, 1u << 16); }

bool ReadDemoEventPacket(ByteSpan span, std::uint64_t l, std::uint32_t& id, std::vector<DemoEvent>& events,
                         ReadBudget* budget) {
  if (!SpanHas(span.size(), l, 8)) return false;
  ReadBudget own;
  if (!budget) {
    own = DemoEventBudget(span);
    budget = &own;
  }
  id = ReadU32(span, l);
  // Capped at the offsets that fit after the head: 40 bytes leave room for 10, whatever the stored
  // count says.
  const std::uint64_t count =
      std::min<std::uint64_t>(ReadU16(span, l + 4), (span.size() - (l + 8)) / 4);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Offsets count from the packet's start, not from the table.
    const std::uint64_t b = l + ReadU32(span, l + 8 + 4 * i);
    DemoEvent event;
    if (DemoEvent::Read(span, b, event, budget)) {
      events.push_back(std::move(event));
    } else if (budget->Exhausted()) {
      // An unreadable event is merely skipped, but a spent budget stops the packet; events already
      // added stay in the list.
      return false;
    }
  }
  return true;
}

std::string_view DemoEventName(std::uint32_t code) {
  switch (code) {
    case kEventExecCommand: return "ExecCommand";
    case kEventDemoStart: return "DemoStart";
    case kEventDemoEnd: return "DemoEnd";
    case kEventClipEnd: return "ClipEnd";
    case kEventCreateCamera: return "CreateCamera";
    case kEventDeleteCamera: return "DeleteCamera";
    case kEventCreateModel: return "CreateModel";
    case kEventDeleteModel: return "DeleteModel";
    case kEventCreateLocator: return "CreateLocator";
    case kEventDeleteLocator: return "DeleteLocator";
    case kEventVisibleModel: return "VisibleModel";
    case kEventVisibleMesh: return "VisibleMesh";
    default: return {};
  }
}

}  // namespace hv
