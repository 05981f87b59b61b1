#include "formats/entity/zelk2.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/core/log.h"
#include "formats/entity/entity_trace.h"
#include "formats/pathcode/span_read.h"

namespace hv::zelk2 {

namespace {

constexpr std::uint8_t kWidths[25] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 1, 8, 8, 8, 16, 16, 16, 36, 64, 16, 8, 8, 32, 0, 16};

std::string MissingText(std::uint64_t code) { return fmt::format("#{:012X}", code); }

}  // namespace

std::uint32_t ElementWidth(std::uint8_t type) { return type < 25 ? kWidths[type] : 0; }

std::string DataSetFile::HashToString(std::uint64_t code) const {
  if (code == 0) return {};
  const auto it = strings.find(code);
  if (it != strings.end()) return it->second;
  return MissingText(code);
}

std::string_view DataSetFile::InternName(std::uint64_t code) {
  if (code == 0) return {};
  const auto it = strings.find(code);
  if (it != strings.end()) return it->second;
  auto [missing, added] = missingNames_.try_emplace(code);
  if (added) missing->second = MissingText(code);
  return missing->second;
}

void DataSetFile::ReportOverlap() {
  propertyBudget_ = 0;
  if (overlapReported_) return;
  overlapReported_ = true;
  LogWarn("zelk2: {} has overlapping property records; the rest are skipped", path);
}

void DataSetFile::ReadProperties(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint32_t count,
                                 std::vector<Property>& out) {
  const std::uint64_t size = bytes.size();
  // Count only the records whose heads lie inside the image, so a count from
  // the file never sizes an allocation on its own.
  std::uint64_t fits = 0;
  if (offset <= size) fits = (size - offset) / kPropertyHeadSize;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, fits)));

  for (std::uint32_t i = 0; i < count; ++i) {
    if (!SpanHas(size, offset, kPropertyHeadSize)) break;
    // Records of a well-formed file never share bytes, so together they
    // cannot outnumber the image's 16-byte spans.
    if (propertyBudget_ == 0) {
      ReportOverlap();
      break;
    }
    --propertyBudget_;
    const std::uint8_t* head = bytes.data() + offset;
    Property p;
    p.nameCode = ReadU64LE(head);
    p.name = InternName(p.nameCode);
    p.type = head[8];
    p.container = head[9];
    p.width = ElementWidth(p.type);
    const std::uint32_t n = ReadU16LE(head + 10);
    const std::uint64_t start = offset + ReadU16LE(head + 12);
    const std::uint16_t recordSize = ReadU16LE(head + 14);

    if (p.container == kKeyedContainer) {
      const std::uint64_t stride = KeyedStride(p.width);
      const std::uint64_t entry = 8 + std::uint64_t{p.width};
      std::uint64_t keep = 0;
      if (start <= size && size - start >= entry) keep = std::min<std::uint64_t>(n, (size - start - entry) / stride + 1);
      const std::uint64_t dataBytes = keep * p.width;
      if (keyCodes_.size() + keep > keyCodes_.capacity() ||
          elementBytes_.size() + dataBytes > elementBytes_.capacity()) {
        ReportOverlap();
        break;
      }
      const std::size_t keyBase = keyCodes_.size();
      const std::size_t dataBase = elementBytes_.size();
      for (std::uint64_t k = 0; k < keep; ++k) {
        const std::uint8_t* e = bytes.data() + start + k * stride;
        keyCodes_.push_back(ReadU64LE(e));
        elementBytes_.insert(elementBytes_.end(), e + 8, e + 8 + p.width);
      }
      p.keys = std::span<const std::uint64_t>(keyCodes_.data() + keyBase, static_cast<std::size_t>(keep));
      p.data = std::span<const std::uint8_t>(elementBytes_.data() + dataBase, static_cast<std::size_t>(dataBytes));
    } else if (p.width > 0) {
      std::uint64_t keep = 0;
      if (start <= size) keep = std::min<std::uint64_t>(n, (size - start) / p.width);
      const std::uint64_t dataBytes = keep * p.width;
      if (elementBytes_.size() + dataBytes > elementBytes_.capacity()) {
        ReportOverlap();
        break;
      }
      const std::size_t dataBase = elementBytes_.size();
      elementBytes_.insert(elementBytes_.end(), bytes.data() + start, bytes.data() + start + dataBytes);
      p.data = std::span<const std::uint8_t>(elementBytes_.data() + dataBase, static_cast<std::size_t>(dataBytes));
    }
    out.push_back(p);
    // A record shorter than its own head would make the next one re-read it.
    if (recordSize < kPropertyHeadSize) break;
    offset += recordSize;
  }
}

bool DataSetFile::Load(std::string_view filePath, std::span<const std::uint8_t> bytes) {
  path.assign(filePath);
  const std::uint64_t size = bytes.size();
  if (ReadU32(bytes, 0) != kMagic) {
    LogError("zelk2: {} has a bad magic", path);
    return false;
  }

  strings.clear();
  missingNames_.clear();
  strings.emplace(kEmptyStringCode, std::string());
  for (std::uint64_t at = ReadU32(bytes, 12);;) {
    if (!SpanHas(size, at, 12)) break;
    const std::uint64_t code = ReadU64LE(bytes.data() + at);
    if (code == 0) break;
    const std::uint32_t length = ReadU32LE(bytes.data() + at + 8);
    if (!SpanHas(size, at + 12, length)) break;
    strings.insert_or_assign(code, std::string(reinterpret_cast<const char*>(bytes.data() + at + 12), length));
    at += 12 + std::uint64_t{length};
  }

  entities.clear();
  byAddress.clear();
  byName.clear();
  byShortName.clear();
  // Element bytes and key codes of well-formed files never exceed the image
  // (keyed entries take at least 16 bytes each): reserving that much up front
  // keeps every property's view valid while the arrays fill.
  elementBytes_.clear();
  elementBytes_.shrink_to_fit();
  elementBytes_.reserve(bytes.size());
  keyCodes_.clear();
  keyCodes_.shrink_to_fit();
  keyCodes_.reserve(bytes.size() / 16);
  propertyBudget_ = size / kPropertyHeadSize;
  overlapReported_ = false;

  const std::uint32_t count = ReadU32(bytes, 8);
  std::uint64_t offset = ReadU32(bytes, 16);
  const std::uint64_t room = offset <= size ? (size - offset) / kEntityHeadSize : 0;
  entities.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, room)));
  byAddress.reserve(entities.capacity());

  const std::uint32_t traceFile = TraceIntern(path);
  for (std::uint32_t number = 0; number < count && SpanHas(size, offset, kEntityHeadSize); ++number) {
    const std::uint8_t* head = bytes.data() + offset;
    if (head[6] != 'e' || head[7] != 'n' || head[8] != 't') {
      LogError("zelk2: {} entity {} has no signature", path, number);
      return false;
    }
    Entity e;
    e.tagA = ReadU16LE(head + 2);
    e.address = ReadU64LE(head + 10);
    e.extraCode = ReadU64LE(head + 18);
    e.tagB = ReadU16LE(head + 26);
    e.classCode = ReadU64LE(head + 28);
    e.className = InternName(e.classCode);
    e.traceFile = traceFile;
    const std::uint16_t staticCount = ReadU16LE(head + 36);
    const std::uint16_t dynamicCount = ReadU16LE(head + 38);
    ReadProperties(bytes, offset + ReadU32LE(head + 40), staticCount, e.staticProperties);
    ReadProperties(bytes, offset + ReadU32LE(head + 44), dynamicCount, e.dynamicProperties);
    const std::uint32_t recordSize = ReadU32LE(head + 48);
    byAddress.insert_or_assign(e.address, entities.size());
    entities.push_back(std::move(e));
    // A size below the head would read this entity's bytes again as the next.
    if (recordSize < kEntityHeadSize) break;
    offset += recordSize;
  }

  byName.reserve(entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const Property* nameProp = FindProperty(entities[i], "name");
    if (!nameProp) continue;
    if (nameProp->type != kString && nameProp->type != kPath && nameProp->type != kFilePtr) continue;
    if (nameProp->Count() == 0) continue;
    const std::uint64_t code = nameProp->GetU64(0);
    if (code == 0) continue;
    const std::string_view name = InternName(code);
    if (name.empty()) continue;
    byName.insert_or_assign(name, i);
    const std::size_t bar = name.rfind('|');
    if (bar != std::string_view::npos) byShortName.try_emplace(name.substr(bar + 1), i);
  }
  return true;
}

const Entity* DataSetFile::FindEntityByAddress(std::uint64_t address) const {
  const auto it = byAddress.find(address);
  return it == byAddress.end() ? nullptr : &entities[it->second];
}

const Entity* DataSetFile::FindEntityByName(std::string_view name) const {
  const auto it = byName.find(name);
  return it == byName.end() ? nullptr : &entities[it->second];
}

const Entity* DataSetFile::FindEntity(std::string_view name) const {
  if (const Entity* e = FindEntityByName(name)) return e;
  const auto it = byShortName.find(name);
  return it == byShortName.end() ? nullptr : &entities[it->second];
}

const Property* Entity::FindStaticProperty(std::string_view name) const {
  TraceProp(traceFile, className, name);
  for (const Property& p : staticProperties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const Property* Entity::FindDynamicProperty(std::string_view name) const {
  TraceProp(traceFile, className, name);
  for (const Property& p : dynamicProperties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

}  // namespace hv::zelk2
