/*
 * Gathers strings and entities in memory and lays them out as one byte image. The property
 * builders register each name in the string table and return a property for the caller to attach
 * to an entity. Write goes through the stored strings and entities in order, filling in offsets
 * and sizes once the bytes they describe have been appended.
 */
#include "support/formats/zelk2_writer.h"

#include "core/name_hash.h"

namespace hv::test {

namespace {

// The Put helpers overwrite bytes that must already exist, in the machine's byte order. Copying
// with memcpy allows the unaligned offsets used in the entity head.
void Put16(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Put32(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put64(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
void Append64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  b.resize(b.size() + 8);
  Put64(b, b.size() - 8, v);
}
// Rounds the size up to a multiple of 16 with zero bytes: 35 becomes 48, and 48 stays 48.
void Pad16(std::vector<std::uint8_t>& b) { b.resize((b.size() + 15) & ~std::size_t{15}); }

}  // namespace

std::uint64_t Zelk2Writer::Text(std::string_view text) {
  const std::uint64_t code = HashName48(text);
  // A text given twice is stored once. If two texts share a code, only the first is kept.
  if (codes_.insert(code).second) strings_.emplace_back(code, std::string(text));
  return code;
}

void Zelk2Writer::RawString(std::uint64_t code, std::string_view text) {
  // Marks the code as known but appends regardless, so duplicates are possible here. A later Text
  // with the same code adds no record.
  codes_.insert(code);
  strings_.emplace_back(code, std::string(text));
}

// The reference points into a vector and is lost when the next entity is added.
Zelk2Entity& Zelk2Writer::AddEntity(std::string_view className, std::uint64_t address) {
  Zelk2Entity& e = entities_.emplace_back();
  e.classCode = Text(className);
  e.address = address;
  return e;
}

Zelk2Entity& Zelk2Writer::AddPlaced(std::string_view className, std::uint64_t address, std::string_view name,
                                    std::array<float, 4> t) {
  // The transform goes in first so that the reference to the main entity is still valid on return.
  // It takes address + 1, which must be free: an entity at 0x1010 has its transform at 0x1011.
  Zelk2Entity& transform = AddEntity("TransformEntity", address + 1);
  transform.staticProperties.push_back(Vectors("transform_translation", {t}));
  transform.staticProperties.push_back(Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
  transform.staticProperties.push_back(Vectors("transform_scale", {{1, 1, 1, 0}}));
  Zelk2Entity& e = AddEntity(className, address);
  e.staticProperties.push_back(Strings("name", {name}));
  e.staticProperties.push_back(Refs("transform", {address + 1}));
  return e;
}

// The count is stored as given and not compared with the size of elements.
Zelk2Property Zelk2Writer::Plain(std::string_view name, std::uint8_t type, std::span<const std::uint8_t> elements,
                                 std::uint16_t count) {
  Zelk2Property p;
  p.nameCode = Text(name);
  p.type = type;
  p.count = count;
  p.payload.assign(elements.begin(), elements.end());
  return p;
}

Zelk2Property Zelk2Writer::Strings(std::string_view name, std::initializer_list<std::string_view> texts,
                                   std::uint8_t type) {
  std::vector<std::uint8_t> bytes;
  for (std::string_view t : texts) Append64(bytes, Text(t));
  return Plain(name, type, bytes, static_cast<std::uint16_t>(texts.size()));
}

Zelk2Property Zelk2Writer::Vectors(std::string_view name, std::initializer_list<std::array<float, 4>> values,
                                   std::uint8_t type) {
  std::vector<std::uint8_t> bytes(values.size() * 16);
  std::size_t at = 0;
  for (const auto& v : values) {
    std::memcpy(bytes.data() + at, v.data(), 16);
    at += 16;
  }
  return Plain(name, type, bytes, static_cast<std::uint16_t>(values.size()));
}

Zelk2Property Zelk2Writer::Refs(std::string_view name, std::initializer_list<std::uint64_t> addresses,
                                std::uint8_t type) {
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t a : addresses) Append64(bytes, a);
  return Plain(name, type, bytes, static_cast<std::uint16_t>(addresses.size()));
}

// Each link takes 32 bytes, four 8-byte words in the order appended below.
Zelk2Property Zelk2Writer::Links(std::string_view name, std::initializer_list<Zelk2LinkValue> links) {
  std::vector<std::uint8_t> bytes;
  for (const Zelk2LinkValue& l : links) {
    Append64(bytes, l.word0);
    Append64(bytes, l.word1);
    Append64(bytes, l.targetNameCode);
    Append64(bytes, l.targetAddress);
  }
  return Plain(name, 22, bytes, static_cast<std::uint16_t>(links.size()));
}

Zelk2Property Zelk2Writer::Keyed(std::string_view name, std::uint8_t type, std::span<const std::string> keys,
                                 std::span<const std::uint8_t> elements, std::uint32_t width) {
  // An entry is an 8-byte key code and the value, rounded up to 16: width 8 gives a stride of 16,
  // width 16 gives 32.
  const std::size_t stride = (width + 8 + 15) & ~std::size_t{15};
  Zelk2Property p;
  p.nameCode = Text(name);
  p.type = type;
  p.container = 2;
  p.count = static_cast<std::uint16_t>(keys.size());
  p.payload.assign(keys.size() * stride, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Put64(p.payload, i * stride, Text(keys[i]));
    // When elements runs short, the remaining entries keep their key and a zero value.
    if ((i + 1) * width <= elements.size()) std::memcpy(p.payload.data() + i * stride + 8, elements.data() + i * width, width);
  }
  return p;
}

// Changes nothing in the writer, so it can be called again after more entities are added.
Zelk2Image Zelk2Writer::Write() const {
  Zelk2Image image;
  std::vector<std::uint8_t>& b = image.bytes;
  b.assign(32, 0);
  Put32(b, 0, 0x786F62F2);
  Put32(b, 8, static_cast<std::uint32_t>(entities_.size()));

  image.stringTableOffset = b.size();
  for (const auto& [code, text] : strings_) {
    // A record is the code, a 4-byte length and the text without terminator or padding, so a
    // 5-letter text takes 17 bytes.
    Append64(b, code);
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, static_cast<std::uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
  }
  // The table has no record count; a zero code marks its end.
  Append64(b, 0);  // end of the table
  Pad16(b);
  Put32(b, 12, static_cast<std::uint32_t>(image.stringTableOffset));
  // After the padding this is where the first entity starts, a multiple of 16.
  Put32(b, 16, static_cast<std::uint32_t>(b.size()));

  for (const Zelk2Entity& e : entities_) {
    // Kept as an offset, not a pointer, because b reallocates as it grows. The offsets stored in
    // the entity head count from here.
    const std::uint64_t start = b.size();
    image.entityOffsets.push_back(start);
    auto& propOffsets = image.propertyOffsets.emplace_back();
    b.resize(start + 64, 0);
    Put16(b, start + 2, e.tagA);
    b[start + 6] = 'e';
    b[start + 7] = 'n';
    b[start + 8] = 't';
    Put64(b, start + 10, e.address);
    Put64(b, start + 18, e.extraCode);
    Put16(b, start + 26, e.tagB);
    Put64(b, start + 28, e.classCode);
    Put16(b, start + 36, static_cast<std::uint16_t>(e.staticProperties.size()));
    Put16(b, start + 38, static_cast<std::uint16_t>(e.dynamicProperties.size()));
    for (int list = 0; list < 2; ++list) {
      const auto& props = list == 0 ? e.staticProperties : e.dynamicProperties;
      // Taken before the list is appended. The static list always starts at 64, right after the
      // head, and an empty list gets the offset where its records would begin.
      Put32(b, start + 40 + 4 * list, static_cast<std::uint32_t>(b.size() - start));
      for (const Zelk2Property& p : props) {
        const std::uint64_t at = b.size();
        propOffsets.push_back(at);
        b.resize(at + 16, 0);
        Put64(b, at, p.nameCode);
        b[at + 8] = p.type;
        b[at + 9] = p.container;
        Put16(b, at + 10, p.count);
        // The element data begins 16 bytes into the record, right after this head.
        Put16(b, at + 12, 16);
        b.insert(b.end(), p.payload.begin(), p.payload.end());
        Pad16(b);
        // The size includes head and padding: 20 payload bytes make 16 + 20 = 36, padded to 48.
        // The field has 16 bits, so a record must stay below 65536 bytes.
        Put16(b, at + 14, static_cast<std::uint16_t>(b.size() - at));
      }
    }
    // The entity's full size, known only after both lists are written.
    Put32(b, start + 48, static_cast<std::uint32_t>(b.size() - start));
  }
  return image;
}

}  // namespace hv::test
