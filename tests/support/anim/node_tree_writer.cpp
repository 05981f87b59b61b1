/*
 * Serialises node trees in two phases over one ByteWriter. The first walks the specs depth first,
 * writing zeroed headers and patching them as positions become known; names, strings, raw blocks,
 * string tables and key data are only queued as blobs, each with a fixup. The second appends the
 * blobs after the last node and fills in the queued offsets, so it has to run once the whole walk
 * is over.
 */
#include "support/anim/node_tree_writer.h"

#include <stdexcept>

#include "core/name_hash.h"

namespace hv::test::anim {

namespace {

class TreeWriter {
 public:
  explicit TreeWriter(ByteWriter& w) : w_(w) {}

  void WriteList(const std::vector<NodeSpec>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::size_t n = WriteNode(list[i]);
      // WriteNode has already written the node's whole subtree, so the current end is where the
      // next sibling starts. The last sibling keeps 0 as its end mark.
      if (i + 1 < list.size()) w_.PatchI32(n + 32, static_cast<std::int32_t>(w_.Tell() - n));
    }
  }

  void WriteBlobs() {
    std::vector<std::size_t> at(blobs_.size());
    for (std::size_t i = 0; i < blobs_.size(); ++i) {
      w_.Align(blobs_[i].align);
      at[i] = w_.Tell();
      w_.Bytes(blobs_[i].bytes);
    }
    for (const Fixup& f : fixups_) w_.PatchI32(f.patchAt, static_cast<std::int32_t>(at[f.blob] - f.base));
  }

 private:
  struct Blob {
    std::vector<std::uint8_t> bytes;
    std::size_t align = 1;
  };
  // `patchAt` is where the offset is stored, `base` the position it is measured from, and `blob`
  // an index into `blobs_`.
  struct Fixup {
    std::size_t patchAt;
    std::size_t base;
    std::size_t blob;
  };

  std::size_t AddBlob(std::vector<std::uint8_t> bytes, std::size_t align) {
    blobs_.push_back({std::move(bytes), align});
    return blobs_.size() - 1;
  }
  void RefString(std::size_t patchAt, std::size_t base, const std::string& s) {
    ByteWriter b;
    b.CString(s);
    fixups_.push_back({patchAt, base, AddBlob(std::move(b.bytes), 1)});
  }

  std::size_t WriteNode(const NodeSpec& node) {
    const std::size_t n = w_.Tell();
    const std::size_t headerSize = node.name ? 64 : 48;
    w_.Zeros(headerSize);
    w_.PatchU32(n, node.classCode ? *node.classCode : hv::HashName32(node.className));
    if (node.name) RefString(n + 4, n, *node.name);
    const std::size_t dataStart = n + headerSize;

    // Layout, raw block and string table share the offset field at +12, so a node gets at most
    // one, in this order of precedence. The layout sits inline; the other two are queued.
    if (node.hasLayout || node.layoutCountOnly) {
      w_.PatchU32(n + 8, 1);
      w_.PatchI32(n + 12, static_cast<std::int32_t>(headerSize));
      WriteLayout(node);
      w_.Align(16);
    } else if (node.raw) {
      w_.PatchU32(n + 8, 1);
      fixups_.push_back({n + 12, n, AddBlob(*node.raw, 4)});
    } else if (node.stringTable) {
      w_.PatchU32(n + 16, 1);
      fixups_.push_back({n + 12, n, AddBlob(StringTable(*node.stringTable), 4)});
    }

    if (!node.properties.empty()) {
      for (std::size_t i = 0; i < node.properties.size(); ++i) WriteProperty(node.properties[i], i + 1 == node.properties.size());
      // Measured from the end of the header to the end of the last property, so a layout and its
      // padding count too: two properties and no layout give 48. Without properties it stays 0.
      w_.PatchU32(n + 36, static_cast<std::uint32_t>(w_.Tell() - dataStart));
    }

    if (!node.children.empty()) {
      w_.PatchI32(n + 24, static_cast<std::int32_t>(w_.Tell() - n));
      WriteList(node.children);
    }
    return n;
  }

  void WriteLayout(const NodeSpec& node) {
    const std::size_t d = w_.Tell();
    if (node.layoutCountOnly) {
      w_.U32(*node.layoutCountOnly);
      for (std::uint32_t word : node.layoutWords) w_.U32(word);
      return;
    }
    w_.U32(static_cast<std::uint32_t>(node.groups.size()));
    for (std::uint32_t word : node.layoutWords) w_.U32(word);
    // Group offsets count from the layout's start. With two groups the table begins at 20, the
    // first group at 28, and, if that has one channel (8 bytes of header, 8 per channel), the
    // second at 44.
    const std::size_t table = w_.Tell();
    w_.Zeros(4 * node.groups.size());
    for (std::size_t g = 0; g < node.groups.size(); ++g) {
      const GroupSpec& group = node.groups[g];
      w_.PatchU32(table + 4 * g, static_cast<std::uint32_t>(w_.Tell() - d));
      w_.U32(group.id);
      w_.U8(static_cast<std::uint8_t>(group.channels.size()));
      w_.U8(group.flags);
      w_.U16(0);
      for (const ChannelSpec& c : group.channels) {
        const std::size_t entry = w_.Tell();
        w_.I32(0);
        if (c.keyData) fixups_.push_back({entry, entry, AddBlob(*c.keyData, 1)});
        w_.U16(c.slot);
        // Key type in the low four bits, flag in the top bit: type 3 with the flag gives 0x83.
        w_.U8(static_cast<std::uint8_t>((c.keyType & 0x0F) | (c.flag ? 0x80 : 0)));
        w_.U8(c.bits);
      }
    }
  }

  void WriteProperty(const PropertySpec& p, bool last) {
    const std::size_t q = w_.Tell();
    w_.U16(p.type);
    // Distance to the next property, which is the fixed 24-byte record size; 0 ends the list.
    w_.U16(last ? 0 : 24);
    w_.U32(p.code);
    w_.U32(0);
    // String offsets in a property count from the field four bytes before them, not from the
    // property's start.
    if (!p.name.empty()) RefString(q + 8, q + 4, p.name);
    if (p.type == 2) {
      w_.F32(p.floatValue);
    } else {
      w_.U32(p.intValue);
    }
    w_.U32(0);
    if (p.type == 1 && p.stringValue) RefString(q + 16, q + 12, *p.stringValue);
    w_.Zeros(4);
  }

  static std::vector<std::uint8_t> StringTable(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
    ByteWriter b;
    b.U32(static_cast<std::uint32_t>(entries.size()));
    b.Zeros(8 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::size_t entry = 4 + 8 * i;
      b.PatchU32(entry, entries[i].first);
      if (!entries[i].second.empty()) {
        // Relative to the entry itself: with two entries the first string lies at 20 and its entry
        // at 4, giving 16. An empty string keeps offset 0.
        b.PatchU32(entry + 4, static_cast<std::uint32_t>(b.Tell() - entry));
        b.CString(entries[i].second);
      }
    }
    return std::move(b.bytes);
  }

  ByteWriter& w_;
  std::vector<Blob> blobs_;
  std::vector<Fixup> fixups_;
};

}  // namespace

std::size_t WriteNodeTree(ByteWriter& w, const std::vector<NodeSpec>& top) {
  if (w.Tell() % 16 != 0) throw std::logic_error("node trees start at a multiple of 16");
  const std::size_t start = w.Tell();
  TreeWriter tree(w);
  tree.WriteList(top);
  tree.WriteBlobs();
  w.Align(16);
  return start;
}

std::vector<std::uint8_t> NodeTreeBytes(const std::vector<NodeSpec>& top) {
  ByteWriter w;
  WriteNodeTree(w, top);
  return std::move(w.bytes);
}

}  // namespace hv::test::anim
