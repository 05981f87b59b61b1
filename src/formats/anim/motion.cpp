/*
 * Decodes motions from an archive's bytes into units, key tracks, events and names, and answers
 * lookups and sampling on the result. The archive loader takes the bytes over and calls the motion
 * reader for each directory entry in turn, with one budget shared by those calls. The reader gets
 * a node list from the motion's tree and handles each node by its class code or name. Sampling
 * then works on the decoded keys alone, once a time has been brought into the motion's frame
 * range.
 */
#include "formats/anim/motion.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "formats/demo/node_tree.h"
#include "formats/pathcode/read_budget.h"

namespace hv::anim {

// Records allowed for one read: a motion alone, or every motion of an
// archive together (entries may point at the same motion).
struct MotionReadBudget {
  ReadBudget tree;
  ReadBudget events;
  // Keys that may still be decoded. DecodeKeys gets its address, and a failed decode with 0 left
  // here is taken as an overrun.
  std::uint64_t keys = 0;

  // All three limits follow from the file size, so a larger file may yield more records. For 1000
  // bytes the key limit is 8 * 1000 + 65536 = 73536.
  static MotionReadBudget For(ByteSpan file) {
    MotionReadBudget b;
    b.tree = DemoNodeTreeBudget(file);
    b.events = DemoEventBudget(file);
    // A key takes at least 9 bits of its own; the factor leaves room for
    // archive entries that alias one motion.
    b.keys = 8 * static_cast<std::uint64_t>(file.size()) + 65536;
    return b;
  }
};

namespace {

constexpr std::uint32_t kClassUnit = 0xC6E937B9;
constexpr std::uint32_t kClassSklList = 0x91E4534B;
constexpr std::uint32_t kClassEvents = 0x1622762D;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

// Gives a lone motion a budget of its own. The budget type is defined only in this source file, so
// callers elsewhere use this overload.
bool Gani::Read(ByteSpan file, std::uint64_t b, Gani& gani, std::string* error) {
  MotionReadBudget budget = MotionReadBudget::For(file);
  return Read(file, b, gani, error, budget);
}

// Expects a fresh `gani`: units and events are appended, not replaced. On failure it keeps what
// was read up to that point.
bool Gani::Read(ByteSpan file, std::uint64_t b, Gani& gani, std::string* error, MotionReadBudget& budget) {
  if (ReadU32(file, b) != kGaniMagic) {
    SetError(error, fmt::format("no gani at {:#x}", b));
    return false;
  }
  const std::uint32_t treeOffset = ReadU32(file, b + 4);
  gani.offset = b;
  gani.size = ReadU32(file, b + 8);

  std::vector<game::DemoNode> nodes;
  if (!ReadDemoNodeList(file, b + treeOffset, 0, -1, nodes, &budget.tree)) {
    SetError(error, fmt::format("bad gani tree at {:#x}", b));
    return false;
  }
  // The view starts at the file's first byte, not at the motion, so absolute data offsets index it
  // directly. With b = 0x100, size 0x40 and a file of 0x120 bytes it ends at 0x120.
  const ByteSpan view = file.first(std::min<std::uint64_t>(b + gani.size, file.size()));
  auto overrun = [&] {
    SetError(error, fmt::format("gani at {:#x} holds more records than its bytes", b));
    return false;
  };

  for (const game::DemoNode& node : nodes) {
    if (node.classCode == kClassUnit && node.layout.hasLayout) {
      // These three fields are overwritten by each matching node while units add up, so with
      // several such nodes the last one's frame count stands.
      gani.flags = node.layout.header[2];
      gani.frameCount = node.layout.header[3];
      gani.frameDivisor = node.layout.header[4];
      for (const DemoLayoutGroup& group : node.layout.groups) {
        GaniUnit unit;
        unit.id = group.id;
        unit.flags = group.flags;
        unit.tracks.reserve(group.entries.size());
        for (const DemoLayoutEntry& entry : group.entries) {
          KeyTrack track;
          track.slot = entry.slot;
          track.kind = entry.keyType;
          track.bits = entry.bits;
          // A channel without data, or with a decode that fails while budget remains, still
          // becomes a track, so track positions match the channels of the group.
          if (entry.dataOffset >= 0) {
            if (!DecodeKeys(view, static_cast<std::uint64_t>(entry.dataOffset), entry.keyType, entry.bits,
                            (unit.flags & kUnitConstant) != 0, gani.frameCount, 0, track.keys, &budget.keys) &&
                budget.keys == 0)
              return overrun();
          }
          // Taken before the push, so it is this track's own index. Kinds other, rotation,
          // rotation give firstOtherTrack 0 and firstRotationTrack 1.
          const std::int32_t index = static_cast<std::int32_t>(unit.tracks.size());
          if (IsRotationKeyType(track.kind)) {
            if (unit.firstRotationTrack < 0) unit.firstRotationTrack = index;
          } else if (unit.firstOtherTrack < 0) {
            unit.firstOtherTrack = index;
          }
          unit.tracks.push_back(std::move(track));
        }
        gani.units.push_back(std::move(unit));
      }
    } else if (node.classCode == kClassSklList && !node.stringTable.empty()) {
      gani.unitNames.clear();
      gani.unitNames.reserve(node.stringTable.size());
      for (const DemoStringEntry& e : node.stringTable) gani.unitNames.push_back({e.code, e.text});
    } else if (node.classCode == kClassEvents && node.rawDataOffset != 0) {
      const std::uint64_t r = node.rawDataOffset;
      const std::uint32_t outerId = ReadU32(view, r);
      // Only list offsets that lie in the view are read.
      const std::uint64_t tableEnd = std::max<std::uint64_t>(view.size(), r + 8) - (r + 8);
      // The maximum above keeps the unsigned subtraction from wrapping when r + 8 lies past the
      // view. With a view of 100 bytes and r = 80, 12 bytes remain, so a stored count of 10 drops
      // to 3.
      const std::uint64_t count = std::min<std::uint64_t>(ReadU16(view, r + 4), tableEnd / 4);
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t list = r + ReadU32(view, r + 8 + 4 * i);
        std::uint32_t listId = 0;
        std::vector<DemoEvent> blocks;
        const bool ok = ReadDemoEventPacket(view, list, listId, blocks, &budget.events);
        // A malformed packet does not fail the motion: its blocks read so far are kept below. Only
        // a used-up event budget ends the read.
        if (!ok && budget.events.Exhausted()) return overrun();
        for (DemoEvent& e : blocks) gani.events.push_back(GaniEvent{outerId, listId, std::move(e)});
      }
    } else if (node.name == "MOTION" && !node.properties.empty()) {
      if (const DemoProperty* p = node.FindProperty(kGaniParamCode0)) gani.params[0] = p->floatValue;
      if (const DemoProperty* p = node.FindProperty(kGaniParamCode1)) gani.params[1] = p->floatValue;
    }
  }
  return true;
}

// The pointer leads into `units` and is valid only while that vector is unchanged.
const GaniUnit* Gani::FindUnit(std::uint32_t id) const {
  for (const GaniUnit& u : units)
    if (u.id == id) return &u;
  return nullptr;
}

std::string Gani::UnitName(std::uint32_t id) const {
  for (const GaniUnitName& n : unitNames)
    if (n.id == id) return n.name;
  return {};
}

double Gani::TimeToFrame(double time, bool loop) const {
  if (frameCount == 0 || std::isnan(time)) return 0.0;
  const double f = static_cast<double>(frameCount);
  if (!loop) return std::clamp(time, 0.0, f);
  // fmod of an infinite time would give NaN. Without loop the clamp has already handled infinity.
  if (std::isinf(time)) return 0.0;
  double r = std::fmod(time, f);
  // fmod keeps the sign of the time: with 10 frames, -3 gives -3, which becomes frame 7.
  if (r < 0.0) r += f;
  return r;
}

glm::vec4 Gani::SampleTrack(const GaniUnit& unit, std::int32_t track, double frame) {
  if (track < 0 || static_cast<std::size_t>(track) >= unit.tracks.size()) return glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  const KeyTrack& t = unit.tracks[static_cast<std::size_t>(track)];
  return SampleKeys(t.keys, t.kind, frame);
}

bool MotionArchive::Load(std::vector<std::uint8_t> file, std::string* error) {
  // The bytes are moved in before the span is made, because the span must view the storage that
  // the archive keeps.
  bytes = std::move(file);
  motions.clear();
  const ByteSpan all(bytes);
  if (ReadU32(all, 0) != kMotionArchiveMagic) {
    SetError(error, "not a motion archive");
    return false;
  }
  const std::uint32_t count = ReadU32(all, 4);
  // The count is unchecked file data, so the reservation is capped by how many 16-byte directory
  // entries the file could hold.
  motions.reserve(std::min<std::uint64_t>(count, all.size() / 16));
  MotionReadBudget budget = MotionReadBudget::For(all);
  for (std::uint32_t i = 0; i < count; ++i) {
    Gani gani;
    gani.pathCode = ReadU64(all, 32 + 16ull * i);
    if (!Gani::Read(all, ReadU32(all, 40 + 16ull * i), gani, error, budget)) return false;
    motions.push_back(std::move(gani));
  }
  return true;
}

const Gani* MotionArchive::Find(std::uint64_t pathCode) const {
  for (const Gani& g : motions)
    if (g.pathCode == pathCode) return &g;
  return nullptr;
}

}  // namespace hv::anim
