/*
 * Writes a UI graph as header, string table, nodes, link and reference blocks, and data area, and
 * offers helpers that fill in common node shapes. WriteUigb builds the blocks and the data before
 * the nodes, because each node stores offsets to both. Links and references are stored as file
 * positions, while strings, second names, parameters and the name table are found from the data
 * base.
 */
#include <utility>

#include "support/anim/byte_writer.h"
#include "support/ui/ui_writers.h"

namespace hv::test::ui {

UigbWritten WriteUigb(const UigbSpec& fixture) {
  using anim::ByteWriter;
  UigbWritten out;
  const std::uint64_t s = fixture.strings.size();
  const std::uint64_t stringTable = 48;
  out.firstNode = stringTable + 8 * s;
  std::uint64_t nodesSize = 0;
  // Nodes stand back to back with their own sizes, so the blocks start after the sum and not at a
  // fixed stride.
  for (const UigbNodeSpec& node : fixture.nodes) nodesSize += node.size;
  const std::uint64_t extrasStart = out.firstNode + nodesSize;

  // Link tables and reference blocks (absolute), after the nodes.
  ByteWriter extras;
  // 0xFFFFFFFF stays in place for a node without links; the reference and parameter offsets use
  // the same mark.
  std::vector<std::uint32_t> linkAt(fixture.nodes.size(), 0xFFFFFFFFu);
  std::vector<std::uint32_t> refAt(fixture.nodes.size(), 0xFFFFFFFFu);
  std::vector<std::size_t> secondPatch(fixture.nodes.size(), 0);
  for (std::size_t i = 0; i < fixture.nodes.size(); ++i) {
    const UigbNodeSpec& node = fixture.nodes[i];
    if (!node.links.empty()) {
      linkAt[i] = static_cast<std::uint32_t>(extrasStart + extras.Tell());
      for (std::uint16_t target : node.links) {
        extras.U16(target);
        // A link takes 8 bytes, the target id and six zeros.
        extras.Zeros(6);
      }
    }
    if (node.firstName) {
      refAt[i] = static_cast<std::uint32_t>(extrasStart + extras.Tell());
      extras.U16(*node.firstName);
      extras.U16(0);
      // The second name lies in the data area, which isn't built yet, so its slot is remembered
      // and patched below.
      secondPatch[i] = extras.Tell();
      extras.U32(0xFFFFFFFFu);
    }
  }
  // Later steps patch the blocks but never append to them; growing them would make this base
  // wrong.
  out.dataBase = extrasStart + extras.Tell();

  // Data area: strings, second names, parameter blocks, then the name table.
  ByteWriter data;
  std::vector<std::uint32_t> stringAt;
  for (const std::string& text : fixture.strings) {
    stringAt.push_back(static_cast<std::uint32_t>(data.Tell()));
    data.CString(text);
  }
  std::vector<std::uint32_t> paramAt(fixture.nodes.size(), 0xFFFFFFFFu);
  for (std::size_t i = 0; i < fixture.nodes.size(); ++i) {
    const UigbNodeSpec& node = fixture.nodes[i];
    if (node.firstName && node.secondName) {
      extras.PatchU32(secondPatch[i], static_cast<std::uint32_t>(data.Tell()));
      data.U16(*node.secondName);
    }
    if (node.paramCode) {
      // Alignment counts from the start of the data area, not of the file.
      data.Align(8);
      paramAt[i] = static_cast<std::uint32_t>(data.Tell());
      // The block is 24 bytes long whatever paramSize says; that number goes into the node alone.
      data.U64(*node.paramCode);
      data.U32(node.param8);
      data.F32(node.param12);
      data.U32(0);
      data.U32(node.param20);
    }
  }
  data.Align(8);
  const std::uint64_t nameTable = data.Tell();
  for (std::uint64_t code : fixture.names) data.U64(code);

  ByteWriter file;
  file.Tag("UIGB");
  file.Zeros(4);
  file.U16(static_cast<std::uint16_t>(fixture.nodes.size()));
  file.Zeros(6);
  file.U16(static_cast<std::uint16_t>(fixture.names.size()));
  file.U16(static_cast<std::uint16_t>(s));
  file.U32(static_cast<std::uint32_t>(out.firstNode));
  file.Zeros(12);
  file.U32(static_cast<std::uint32_t>(nameTable));
  file.U32(static_cast<std::uint32_t>(stringTable));
  file.U32(static_cast<std::uint32_t>(out.dataBase));
  for (std::size_t i = 0; i < s; ++i) {
    file.U32(static_cast<std::uint32_t>(fixture.strings[i].size() + 1));
    file.U32(stringAt[i]);
  }
  for (std::size_t i = 0; i < fixture.nodes.size(); ++i) {
    const UigbNodeSpec& node = fixture.nodes[i];
    out.nodes.push_back(file.Tell());
    // The 24 bytes of fields are written in full, then cut or padded to the node's size. A size of
    // 16 keeps the link offset and drops the reference and parameter offsets, though their blocks
    // stay in the file.
    const std::size_t start = file.Tell();
    file.U16(node.classIndex);
    file.U16(node.id);
    file.U8(node.size);
    file.Zeros(2);
    file.U8(static_cast<std::uint8_t>(node.links.size()));
    file.U32(linkAt[i]);
    file.U8(0);
    file.U8(node.paramSize);
    file.Zeros(2);
    file.U32(refAt[i]);
    file.U32(paramAt[i]);
    // A node shorter than 24 bytes ends early; a longer one is padded.
    file.bytes.resize(start + node.size, 0);
  }
  file.Bytes(extras.bytes);
  file.Bytes(data.bytes);
  out.bytes = std::move(file.bytes);
  return out;
}

// The order must match the class index constants. Names added behind these four start at index 4.
std::vector<std::uint64_t> UigbClassNames() {
  return {0xF48D5D63E340ULL, 0xC36617182039ULL, 0x61BAC8085A1CULL, 0x8317F8087C1AULL};
}

// No links, names or parameter code, so the link, reference and parameter offsets all stay
// 0xFFFFFFFF.
UigbNodeSpec StartEvent(std::uint16_t id) {
  UigbNodeSpec node;
  node.classIndex = kStartClass;
  node.id = id;
  return node;
}

UigbNodeSpec KeyedEvent(std::uint16_t id, std::uint64_t key) {
  UigbNodeSpec node;
  node.classIndex = kKeyedClass;
  node.id = id;
  node.paramCode = key;
  // Covers just the u64 key at the front of the parameter block.
  node.paramSize = 8;
  return node;
}

UigbNodeSpec PlayAction(std::uint16_t id, std::uint16_t animationName, std::vector<std::uint16_t> events, float speed,
                        bool loop) {
  UigbNodeSpec node;
  node.classIndex = kPlayClass;
  node.id = id;
  node.links = std::move(events);
  node.firstName = animationName;
  // Zero still counts as set, and it is needed: without a code no block is written, and the speed
  // at +12 and the loop value at +20 would be lost.
  node.paramCode = 0;
  node.paramSize = 24;
  node.param12 = speed;
  node.param20 = loop ? 1 : 0;
  return node;
}

UigbNodeSpec ShowAction(std::uint16_t id, std::optional<std::uint16_t> layoutName, std::uint64_t target, bool visible,
                        std::vector<std::uint16_t> events) {
  UigbNodeSpec node;
  node.classIndex = kShowClass;
  node.id = id;
  node.links = std::move(events);
  // Without a layout name the node gets no reference block.
  node.firstName = layoutName;
  node.paramCode = target;
  // Covers the u64 target and the visible value at +8.
  node.paramSize = 12;
  node.param8 = visible ? 1 : 0;
  return node;
}

}  // namespace hv::test::ui
