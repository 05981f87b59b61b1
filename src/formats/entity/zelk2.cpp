#include "formats/entity/zelk2.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/data_trace.h"
#include "core/log.h"
#include "formats/pathcode/span_read.h"

namespace hv::zelk2 {

namespace {

constexpr std::uint8_t kWidths[25] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 1, 8, 8, 8, 16, 16, 16, 36, 64, 16, 8, 8, 32, 0, 16};

std::string MissingText(std::uint64_t code) { return fmt::format("#{:012X}", code); }

constexpr std::uint64_t kStringHead = 12;
// How many items ahead batched table fills start loading their slots.
constexpr std::size_t kAhead = 8;
// How far ahead of the entity being read the image is loaded. Records mostly
// follow each other, but each one's place is known only from the one before,
// so the processor cannot run ahead on its own.
constexpr std::uint64_t kReadAhead = 2048;
// How many properties ahead of the one being filled its slot is loaded.
constexpr std::size_t kWriteAhead = 4;

// Most element runs are a few bytes: copy those with fixed-size moves (two
// that may overlap) instead of a call.
inline void CopyElements(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0 && n < 4) {
    for (std::uint64_t i = 0; i < n; ++i) to[i] = from[i];
  } else if (n > 16) {
    std::memcpy(to, from, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::uint32_t ElementWidth(std::uint8_t type) { return type < 25 ? kWidths[type] : 0; }

std::optional<std::string_view> DataSetFile::FindString(std::uint64_t code) const {
  if (const std::string_view* text = strings_.find(code)) return *text;
  return std::nullopt;
}

std::string DataSetFile::HashToString(std::uint64_t code) const {
  if (code == 0) return {};
  if (const std::string_view* text = strings_.find(code)) return std::string(*text);
  return MissingText(code);
}

inline std::string_view DataSetFile::InternName(std::uint64_t code) {
  // Class and property names repeat from entity to entity. Two ways per set,
  // so two names that share a set do not keep pushing each other out.
  CachedName* set = &nameCache_[(detail::MixBits(code) & (nameCache_.size() / 2 - 1)) * 2];
  if (set[0].code == code && code != 0) return set[0].text;
  if (set[1].code == code && code != 0) return set[1].text;
  return InternNameSlow(code, set);
}

std::string_view DataSetFile::InternNameSlow(std::uint64_t code, CachedName* set) {
  if (code == 0) return {};
  std::string_view text;
  if (const std::string_view* known = strings_.find(code)) {
    text = *known;
  } else if (const std::string_view* missing = missingIndex_.find(code)) {
    text = *missing;
  } else {
    text = missingNames_.emplace_back(MissingText(code));
    missingIndex_.insert_or_assign(code, text);
  }
  set[1] = set[0];
  set[0] = {code, text};
  return text;
}

void DataSetFile::ReadStrings(std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = bytes.size();
  const std::uint64_t start = ReadU32(bytes, 12);
  // Find the table's records first, so the texts are copied in one piece and
  // the lookups can be filled in a batch.
  struct Record {
    std::uint64_t code;
    std::uint64_t at;  // of the text, from the table's start
    std::uint32_t length;
  };
  std::vector<Record> records;
  std::uint64_t end = start;
  while (SpanHas(size, end, kStringHead)) {
    const std::uint64_t code = ReadU64LE(bytes.data() + end);
    if (code == 0) break;
    const std::uint32_t length = ReadU32LE(bytes.data() + end + 8);
    if (!SpanHas(size, end + kStringHead, length)) break;
    records.push_back({code, end + kStringHead - start, length});
    end += kStringHead + length;
  }
  const std::uint64_t from = std::min(start, size);
  const std::uint64_t to = std::max(from, std::min(end, size));
  // As chars, so the copy is one block move rather than a byte loop.
  const char* table = reinterpret_cast<const char*>(bytes.data());
  stringBytes_.assign(table + from, table + to);
  strings_.reserve(records.size() + 1);
  strings_.insert_or_assign(kEmptyStringCode, std::string_view());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i + kAhead < records.size()) strings_.Prefetch(strings_.HashOf(records[i + kAhead].code));
    // A code that occurs twice keeps the later text.
    strings_.insert_or_assign(records[i].code,
                              std::string_view(stringBytes_.data() + records[i].at, records[i].length));
  }
}

void DataSetFile::ReportOverlap() {
  if (overlapReported_) return;
  overlapReported_ = true;
  LogWarn("zelk2: {} has overlapping property records; the rest are skipped", path);
}

std::span<const Property> DataSetFile::ReadProperties(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                      std::uint32_t count) {
  const std::uint64_t size = bytes.size();
  const std::size_t first = properties_.size();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!SpanHas(size, offset, kPropertyHeadSize)) break;
    // The arrays were reserved for what a well-formed image can hold: records
    // and element runs never share bytes there. Beyond that the records
    // overlap, and reading on would multiply the image.
    if (properties_.size() == properties_.capacity()) {
      ReportOverlap();
      break;
    }
    const std::uint8_t* head = bytes.data() + offset;
    // Filled in place: the array is far larger than the caches, and a copy
    // from the stack would wait on its own just-written fields.
    if (properties_.size() + kWriteAhead < properties_.capacity()) {
      __builtin_prefetch(properties_.data() + properties_.size() + kWriteAhead, 1);
    }
    Property& p = properties_.emplace_back();
    p.nameCode = ReadU64LE(head);
    p.name = InternName(p.nameCode);
    p.type = head[8];
    p.container = head[9];
    p.width = p.type < std::size(kWidths) ? kWidths[p.type] : 0;
    const std::uint32_t n = ReadU16LE(head + 10);
    const std::uint64_t start = offset + ReadU16LE(head + 12);
    const std::uint16_t recordSize = ReadU16LE(head + 14);

    if (p.container == kKeyedContainer) {
      const std::uint64_t stride = KeyedStride(p.width);
      const std::uint64_t entry = 8 + std::uint64_t{p.width};
      std::uint64_t keep = 0;
      if (start <= size && size - start >= entry) {
        const std::uint64_t room = size - start - entry;  // past the first entry
        keep = n == 0 || (n - 1) * stride <= room ? n : room / stride + 1;
      }
      const std::uint64_t dataBytes = keep * p.width;
      if (keyCount_ + keep > keyCapacity_ || byteCount_ + dataBytes > byteCapacity_) {
        properties_.pop_back();
        ReportOverlap();
        break;
      }
      std::uint64_t* keys = keyCodes_.get() + keyCount_;
      std::uint8_t* data = elementBytes_.get() + byteCount_;
      for (std::uint64_t k = 0; k < keep; ++k) {
        const std::uint8_t* e = bytes.data() + start + k * stride;
        keys[k] = ReadU64LE(e);
        CopyElements(data + k * p.width, e + 8, p.width);
      }
      keyCount_ += keep;
      byteCount_ += dataBytes;
      p.keys = std::span<const std::uint64_t>(keys, static_cast<std::size_t>(keep));
      p.data = std::span<const std::uint8_t>(data, static_cast<std::size_t>(dataBytes));
    } else if (p.width > 0) {
      std::uint64_t keep = 0;
      // All n fit unless the image ends first (a division only then).
      if (start <= size) keep = std::uint64_t{n} * p.width <= size - start ? n : (size - start) / p.width;
      const std::uint64_t dataBytes = keep * p.width;
      if (byteCount_ + dataBytes > byteCapacity_) {
        properties_.pop_back();
        ReportOverlap();
        break;
      }
      std::uint8_t* data = elementBytes_.get() + byteCount_;
      CopyElements(data, bytes.data() + start, dataBytes);
      byteCount_ += dataBytes;
      p.data = std::span<const std::uint8_t>(data, static_cast<std::size_t>(dataBytes));
    }
    // A record shorter than its own head would make the next one re-read it.
    if (recordSize < kPropertyHeadSize) break;
    offset += recordSize;
  }
  return std::span<const Property>(properties_.data() + first, properties_.size() - first);
}

DataSetFile::NameRef DataSetFile::NameOf(const Entity& entity) {
  // The first "name" property of the static list, else of the dynamic one,
  // as FindProperty finds it (without reporting the lookup).
  auto first = [](std::span<const Property> properties) -> const Property* {
    for (const Property& p : properties) {
      if (p.name == "name") return &p;
    }
    return nullptr;
  };
  NameRef ref;
  const Property* p = first(entity.staticProperties);
  ref.inStatic = p != nullptr;
  if (!p) p = first(entity.dynamicProperties);
  if (p && (p->type == kString || p->type == kPath || p->type == kFilePtr) && p->Count() > 0) ref.code = p->GetU64(0);
  return ref;
}

void DataSetFile::IndexAddresses() {
  byAddress_.reserve(entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (i + kAhead < entities.size()) byAddress_.Prefetch(byAddress_.HashOf(entities[i + kAhead].address));
    // A later entity with the same address replaces the earlier one.
    byAddress_.insert_or_assign(entities[i].address, static_cast<std::uint32_t>(i));
  }
}

void DataSetFile::BuildNameIndexes(std::span<const NameRef> names) {
  // Gathered in passes so that each pass can load its table slots ahead.
  struct Named {
    std::uint32_t entity;
    std::uint64_t code;
    std::string_view name;
    std::uint64_t hash;
  };
  std::vector<Named> named, shortNamed;
  named.reserve(entities.size());
  shortNamed.reserve(entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    // The lookup is reported as FindProperty(entities[i], "name") reports it.
    const Entity& e = entities[i];
    DataTraceProp(e.traceFile, e.className, "name");
    if (!names[i].inStatic) DataTraceProp(e.traceFile, e.className, "name");
    if (names[i].code != 0) named.push_back({static_cast<std::uint32_t>(i), names[i].code, {}, 0});
  }
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i + kAhead < named.size()) strings_.Prefetch(strings_.HashOf(named[i + kAhead].code));
    const std::string_view* text = strings_.find(named[i].code);
    named[i].name = text ? *text : InternName(named[i].code);
    named[i].hash = byName_.HashOf(named[i].name);
    // Short names (the text after the last '|', for the names that have
    // one) while the text is at hand.
    const std::size_t bar = named[i].name.rfind('|');
    if (bar != std::string_view::npos) {
      const std::string_view shortName = named[i].name.substr(bar + 1);
      shortNamed.push_back({named[i].entity, 0, shortName, byShortName_.HashOf(shortName)});
    }
  }
  byName_.reserve(named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i + kAhead < named.size()) byName_.Prefetch(named[i + kAhead].hash);
    // A later entity with the same name replaces the earlier one.
    if (!named[i].name.empty()) byName_.insert_or_assign(named[i].name, named[i].entity, named[i].hash);
  }
  byShortName_.reserve(shortNamed.size());
  for (std::size_t i = 0; i < shortNamed.size(); ++i) {
    if (i + kAhead < shortNamed.size()) byShortName_.Prefetch(shortNamed[i + kAhead].hash);
    // A short name stays with the first entity that has it.
    byShortName_.try_emplace(shortNamed[i].name, shortNamed[i].entity, shortNamed[i].hash);
  }
}

bool DataSetFile::Load(std::string_view filePath, std::span<const std::uint8_t> bytes) {
  path.assign(filePath);
  const std::uint64_t size = bytes.size();
  if (ReadU32(bytes, 0) != kMagic) {
    LogError("zelk2: {} has a bad magic", path);
    return false;
  }

  entities.clear();
  strings_.clear();
  byAddress_.clear();
  byName_.clear();
  byShortName_.clear();
  missingNames_.clear();
  missingIndex_.clear();
  nameCache_ = {};
  overlapReported_ = false;
  ReadStrings(bytes);

  // Reserve what a well-formed image can hold: property records of at least
  // 16 bytes, element bytes and keyed entries (16 bytes or more each) that
  // never share bytes. Untouched reserve costs address space only, and
  // keeps every view into these arrays valid while they fill.
  properties_.clear();
  properties_.shrink_to_fit();
  properties_.reserve(static_cast<std::size_t>(size / kPropertyHeadSize));
  byteCapacity_ = size;
  byteCount_ = 0;
  elementBytes_.reset(new std::uint8_t[static_cast<std::size_t>(byteCapacity_)]);
  keyCapacity_ = size / 16;
  keyCount_ = 0;
  keyCodes_.reset(new std::uint64_t[static_cast<std::size_t>(keyCapacity_)]);

  const std::uint32_t count = ReadU32(bytes, 8);
  std::uint64_t offset = ReadU32(bytes, 16);
  // Never more entities than 64-byte heads fit behind the first one.
  const std::uint64_t room = offset <= size ? (size - offset) / kEntityHeadSize : 0;
  entities.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, room)));

  const std::uint32_t traceFile = DataTraceIntern(path);
  // Each entity's name code, taken while its properties are fresh in the
  // cache.
  std::vector<NameRef> names;
  names.reserve(entities.capacity());
  std::uint64_t loaded = offset;  // the image is being loaded up to here
  for (std::uint32_t number = 0; number < count && SpanHas(size, offset, kEntityHeadSize); ++number) {
    const std::uint8_t* head = bytes.data() + offset;
    loaded = std::max(loaded, offset);
    for (const std::uint64_t until = std::min(size, offset + kReadAhead); loaded < until; loaded += 64) {
      __builtin_prefetch(bytes.data() + loaded);
    }
    if (head[6] != 'e' || head[7] != 'n' || head[8] != 't') {
      LogError("zelk2: {} entity {} has no signature", path, number);
      IndexAddresses();
      return false;
    }
    Entity& e = entities.emplace_back();
    e.tagA = ReadU16LE(head + 2);
    e.address = ReadU64LE(head + 10);
    e.extraCode = ReadU64LE(head + 18);
    e.tagB = ReadU16LE(head + 26);
    e.classCode = ReadU64LE(head + 28);
    e.className = InternName(e.classCode);
    e.traceFile = traceFile;
    const std::uint16_t staticCount = ReadU16LE(head + 36);
    const std::uint16_t dynamicCount = ReadU16LE(head + 38);
    e.staticProperties = ReadProperties(bytes, offset + ReadU32LE(head + 40), staticCount);
    e.dynamicProperties = ReadProperties(bytes, offset + ReadU32LE(head + 44), dynamicCount);
    names.push_back(NameOf(e));
    const std::uint32_t recordSize = ReadU32LE(head + 48);
    // A size below the head would read this entity's bytes again as the next.
    if (recordSize < kEntityHeadSize) break;
    offset += recordSize;
  }
  IndexAddresses();
  BuildNameIndexes(names);
  return true;
}

const Entity* DataSetFile::FindEntityByAddress(std::uint64_t address) const {
  const std::uint32_t* index = byAddress_.find(address);
  return index ? &entities[*index] : nullptr;
}

const Entity* DataSetFile::FindEntityByName(std::string_view name) const {
  const std::uint32_t* index = byName_.find(name);
  return index ? &entities[*index] : nullptr;
}

const Entity* DataSetFile::FindEntity(std::string_view name) const {
  if (const Entity* e = FindEntityByName(name)) return e;
  const std::uint32_t* index = byShortName_.find(name);
  return index ? &entities[*index] : nullptr;
}

const Property* Entity::FindStaticProperty(std::string_view name) const {
  DataTraceProp(traceFile, className, name);
  for (const Property& p : staticProperties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const Property* Entity::FindDynamicProperty(std::string_view name) const {
  DataTraceProp(traceFile, className, name);
  for (const Property& p : dynamicProperties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

}  // namespace hv::zelk2
