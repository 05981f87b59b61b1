#include "audio/banks/positioning.h"

namespace hv::audio {

PositioningParams ReadPositioning(BankCursor& cursor) {
  PositioningParams p;
  const std::uint8_t flags = cursor.ReadU8();
  p.overrideParent = (flags & 0x01) != 0;
  p.secondFlag = (flags & 0x02) != 0;
  if (!p.overrideParent) return p;

  p.has2D = cursor.ReadBool();
  p.has3D = cursor.ReadBool();
  if (p.has2D) p.pannerEnabled = cursor.ReadBool();
  if (!p.has3D) return p;

  p.positioningType = cursor.ReadU32();
  p.attenuationId = cursor.ReadU32();
  p.spatialized = cursor.ReadBool();
  if ((p.positioningType & 3) == 1) {
    p.dynamic = cursor.ReadBool();
    return p;
  }

  p.pathMode = cursor.ReadU32();
  p.looping = cursor.ReadBool();
  p.transitionTime = cursor.ReadU32();
  p.followOrientation = cursor.ReadBool();

  const std::uint32_t vertexCount = cursor.ReadU32();
  p.vertices.reserve(cursor.FittingCount(vertexCount, 16));
  for (std::uint32_t i = 0; i < vertexCount; ++i) {
    PathVertex v;
    v.x = cursor.ReadF32();
    v.y = cursor.ReadF32();
    v.z = cursor.ReadF32();
    v.duration = cursor.ReadS32();
    p.vertices.push_back(v);
  }

  // All path list items come first, then all ranges, one of each per path.
  const std::uint32_t pathCount = cursor.ReadU32();
  p.paths.reserve(cursor.FittingCount(pathCount, 16));
  for (std::uint32_t i = 0; i < pathCount; ++i) {
    PathListItem item;
    item.firstVertex = cursor.ReadU32();
    item.vertexCount = cursor.ReadU32();
    p.paths.push_back(item);
  }
  p.pathRanges.reserve(p.paths.size());
  for (std::uint32_t i = 0; i < pathCount; ++i) {
    PathRange range;
    range.xRange = cursor.ReadF32();
    range.yRange = cursor.ReadF32();
    p.pathRanges.push_back(range);
  }
  return p;
}

std::vector<StateGroupRef> ReadStateGroups(BankCursor& cursor) {
  const std::uint32_t count = cursor.ReadU32();
  std::vector<StateGroupRef> groups;
  groups.reserve(cursor.FittingCount(count, 7));
  for (std::uint32_t i = 0; i < count; ++i) {
    StateGroupRef group;
    group.groupId = cursor.ReadU32();
    group.syncType = cursor.ReadU8();
    const std::uint16_t stateCount = cursor.ReadU16();
    group.states.reserve(cursor.FittingCount(stateCount, 8));
    for (std::uint16_t s = 0; s < stateCount; ++s) {
      StateRef state;
      state.stateId = cursor.ReadU32();
      state.stateObjectId = cursor.ReadU32();
      group.states.push_back(state);
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<RtpcBinding> ReadRtpcs(BankCursor& cursor) {
  const std::uint16_t count = cursor.ReadU16();
  std::vector<RtpcBinding> bindings;
  bindings.reserve(cursor.FittingCount(count, 15));
  for (std::uint16_t i = 0; i < count; ++i) {
    RtpcBinding b;
    b.gameParameterId = cursor.ReadU32();
    b.parameterId = cursor.ReadU32();
    b.curveId = cursor.ReadU32();
    b.scaling = cursor.ReadU8();
    const std::uint16_t pointCount = cursor.ReadU16();
    b.points = ReadGraphPoints(cursor, pointCount);
    bindings.push_back(std::move(b));
  }
  return bindings;
}

std::vector<GraphPoint> ReadGraphPoints(BankCursor& cursor, std::uint32_t count) {
  std::vector<GraphPoint> points;
  if (count == 0) return points;
  points.reserve(cursor.FittingCount(count, 12));
  for (std::uint32_t i = 0; i < count; ++i) {
    GraphPoint pt;
    pt.x = cursor.ReadF32();
    pt.y = cursor.ReadF32();
    pt.interpolation = cursor.ReadU32();
    points.push_back(pt);
  }
  return points;
}

}  // namespace hv::audio
