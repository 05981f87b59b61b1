/*
 * Parses a sound bank held in shared storage. It first indexes the chunks by tag, then reads them
 * in a fixed order, whatever their order in the bank. The header goes first because it is the only
 * required chunk, its version can refuse the bank, and its feedback flag is passed to the object
 * readers. Errors travel as BankError up to Bank::Parse, which turns them into false and a
 * message. Media and bank bytes are handed out as views into the storage, not copies, so they are
 * valid only while that storage lives.
 */
#include "audio/banks/bank.h"

#include <limits>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "audio/media/audio_names.h"
#include "formats/pathcode/span_read.h"

namespace hv::audio {
namespace {

constexpr std::uint32_t kSupportedVersion = 88;
constexpr std::uint64_t kChunkHeaderBytes = 8;
// Five 32-bit words, counting the feedback byte and its three skipped bytes as one. A longer
// header chunk is accepted and its remaining bytes are not read.
constexpr std::uint64_t kHeaderBytes = 20;
constexpr std::uint64_t kMediaEntryBytes = 12;
// Type byte, body size and object id.
constexpr std::uint64_t kLeastObjectBytes = 1 + 4 + 4;

// These values index both kChunkTags and ChunkTable, so a new kind needs its tag at the same place
// in the list, before kChunkKinds, which is the count.
enum ChunkKind { kBkhd, kDidx, kData, kHirc, kStmg, kEnvs, kStid, kChunkKinds };
constexpr std::array<std::uint32_t, kChunkKinds> kChunkTags = {
    FourCC('B', 'K', 'H', 'D'), FourCC('D', 'I', 'D', 'X'), FourCC('D', 'A', 'T', 'A'), FourCC('H', 'I', 'R', 'C'),
    FourCC('S', 'T', 'M', 'G'), FourCC('E', 'N', 'V', 'S'), FourCC('S', 'T', 'I', 'D'),
};

struct ChunkRange {
  std::uint64_t offset = 0;  // payload, bank-relative
  std::uint64_t size = 0;
};
using ChunkTable = std::array<std::optional<ChunkRange>, kChunkKinds>;

// Cursor positions count from the start of the bank, not of the chunk, so they compare directly
// with the offsets kept elsewhere.
BankCursor CursorOver(const std::uint8_t* data, const ChunkRange& chunk) {
  return BankCursor(data, chunk.offset, chunk.offset + chunk.size);
}

// Walks every chunk of the bank before any is interpreted; a later chunk of a
// known tag replaces an earlier one.
ChunkTable ReadChunkTable(const std::uint8_t* data, std::uint64_t size) {
  ChunkTable table;
  std::uint64_t pos = 0;
  // The position never passes the size, so the subtraction cannot wrap. Fewer than 8 bytes at the
  // end cannot hold a chunk header and are ignored.
  while (size - pos >= kChunkHeaderBytes) {
    const std::uint32_t tag = ReadU32LE(data + pos);
    const std::uint64_t payload = ReadU32LE(data + pos + 4);
    // Compares against the room left after the header: in a bank of 100 bytes, a chunk at 60 may
    // have a payload of at most 32.
    if (payload > size - pos - kChunkHeaderBytes)
      throw BankError(
          fmt::format("chunk {} runs past the bank", std::string(reinterpret_cast<const char*>(data + pos), 4)));
    // A tag that matches none of the known ones is stepped over, not refused.
    for (int k = 0; k < kChunkKinds; ++k)
      if (tag == kChunkTags[k]) table[k] = ChunkRange{pos + kChunkHeaderBytes, payload};
    pos += kChunkHeaderBytes + payload;
  }
  return table;
}

void ReadHeader(Bank& bank, const std::uint8_t* data, const ChunkTable& chunks) {
  if (!chunks[kBkhd] || chunks[kBkhd]->size < kHeaderBytes) throw BankError("no BKHD chunk");
  BankCursor c = CursorOver(data, *chunks[kBkhd]);
  bank.version = c.ReadU32();
  bank.bankId = c.ReadU32();
  bank.languageId = c.ReadU32();
  bank.feedback = (c.ReadU8() & 0x01) != 0;
  c.Skip(3);
  bank.fifthHeaderWord = c.ReadU32();
  // Checked after the fields are stored, so a refused bank still shows its version and id.
  if (bank.version != kSupportedVersion)
    throw BankError(fmt::format("bank version {} is not supported (only {})", bank.version, kSupportedVersion));
}

void ReadMediaIndex(Bank& bank, const std::uint8_t* data, const ChunkRange& didx, const ChunkRange& dataChunk) {
  bank.dataOffset = dataChunk.offset;
  // The division drops an incomplete entry at the end of the index.
  const std::uint64_t count = didx.size / kMediaEntryBytes;
  bank.media.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* p = data + didx.offset + i * kMediaEntryBytes;
    const std::uint32_t id = ReadU32LE(p);
    // Held in 64 bits so that the sum in the range check cannot wrap: 0xFFFFFFF0 + 0x20 stays
    // above 32 bits instead of becoming 0x10.
    const std::uint64_t offset = ReadU32LE(p + 4);
    const std::uint64_t size = ReadU32LE(p + 8);
    // Entries keep a 32-bit bank offset: one that would not fit is refused
    // rather than wrapped onto other bytes.
    const std::uint64_t bankOffset = dataChunk.offset + offset;
    if (offset + size > dataChunk.size || bankOffset > std::numeric_limits<std::uint32_t>::max())
      throw BankError(fmt::format("media {} runs past DATA", id));
    // Stores the offset from the start of the bank: with the DATA payload at 40, an entry offset
    // of 16 becomes 56. MediaBytes relies on this.
    bank.media.push_back({id, static_cast<std::uint32_t>(bankOffset), static_cast<std::uint32_t>(size)});
  }
}

void ReadHierarchy(Bank& bank, const std::uint8_t* data, const ChunkRange& hirc) {
  BankCursor c = CursorOver(data, hirc);
  const std::uint32_t count = c.ReadU32();
  bank.objects.reserve(c.FittingCount(count, kLeastObjectBytes));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t type = c.ReadU8();
    const std::uint32_t bodySize = c.ReadU32();
    if (bodySize > c.Remaining()) throw BankError("HIRC object runs past the chunk");
    const std::uint64_t objectEnd = c.Position() + bodySize;
    // The object gets its own cursor, limited to its body, so a reader cannot run into the next
    // object. The outer cursor stays at the start of the body meanwhile.
    BankCursor body(data, c.Position(), objectEnd);
    const std::uint32_t id = body.ReadU32();
    std::unique_ptr<HircObject> object;
    try {
      object = ReadHircObject(type, body, bank.feedback);
    } catch (const BankError& e) {
      // Adds the object's type and id to the reader's message; the id is read before the try block
      // so that it is known here.
      throw BankError(fmt::format("{} {}: {}", HircTypeName(type), id, e.what()));
    }
    // A null result means the object is not kept; its body is skipped without the leftover check.
    if (object) {
      // A reader must consume the body exactly, since leftover bytes mean that its layout does not
      // match the data.
      if (body.Position() != objectEnd)
        throw BankError(
            fmt::format("{} {}: {} bytes left unparsed", HircTypeName(type), id, objectEnd - body.Position()));
      object->type = type;
      object->id = id;
      bank.objects.push_back(std::move(object));
    }
    // Advances by the stated size, whatever the reader did: a body at 105 with size 20 puts the
    // next object at 125. The size includes the id.
    c.Skip(bodySize);
  }
}

// Takes the cursor by value, so the caller can pass a temporary. The first four bytes are skipped
// uninterpreted.
void ReadBankNames(Bank& bank, BankCursor c) {
  c.Skip(4);
  const std::uint32_t count = c.ReadU32();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t id = c.ReadU32();
    const std::uint8_t length = c.ReadU8();
    const std::vector<std::uint8_t> name = c.ReadBytes(length);
    // When an id occurs twice, the later name wins.
    bank.bankNames.insert_or_assign(id, std::string(name.begin(), name.end()));
  }
}

void ReadChunks(Bank& bank) {
  // From here on, offsets are relative to the bank, which may start anywhere inside its storage.
  const std::uint8_t* data = bank.storage->data() + bank.offset;
  const ChunkTable chunks = ReadChunkTable(data, bank.size);
  ReadHeader(bank, data, chunks);
  // The index is of use only with the DATA chunk its offsets refer to, so either one alone is
  // ignored.
  if (chunks[kDidx] && chunks[kData]) ReadMediaIndex(bank, data, *chunks[kDidx], *chunks[kData]);
  if (chunks[kHirc]) ReadHierarchy(bank, data, *chunks[kHirc]);
  if (chunks[kStmg]) {
    BankCursor c = CursorOver(data, *chunks[kStmg]);
    bank.globalSettings = ReadGlobalSettings(c);
  }
  if (chunks[kEnvs]) {
    BankCursor c = CursorOver(data, *chunks[kEnvs]);
    bank.environmentCurves = ReadEnvironmentCurves(c);
  }
  if (chunks[kStid]) ReadBankNames(bank, CursorOver(data, *chunks[kStid]));
}

}  // namespace

// The members are set before the checks and filled as the chunks are read, so after false the bank
// may hold part of its contents. The error pointer may be null.
bool Bank::Parse(std::string bankName, std::shared_ptr<const std::vector<std::uint8_t>> bankStorage,
                 std::uint64_t bankOffset, std::uint64_t bankSize, std::string* error) {
  name = std::move(bankName);
  storage = std::move(bankStorage);
  offset = bankOffset;
  size = bankSize;
  if (!storage || storage->empty() || !SpanHas(storage->size(), offset, size)) {
    if (error) *error = "bank range outside its storage";
    return false;
  }
  try {
    ReadChunks(*this);
  } catch (const BankError& e) {
    if (error) *error = fmt::format("{}: {}", name, e.what());
    return false;
  } catch (const std::bad_alloc&) {
    // Unwinding has freed the lists being read, so the reason fits.
    if (error) *error = fmt::format("{}: out of memory", name);
    return false;
  }
  return true;
}

std::span<const std::uint8_t> Bank::Bytes() const {
  if (!storage || !SpanHas(storage->size(), offset, size)) return {};
  return std::span<const std::uint8_t>(*storage).subspan(static_cast<std::size_t>(offset),
                                                         static_cast<std::size_t>(size));
}

// The entry's offset counts from the start of the bank. An entry outside the bank gives an empty
// span, as does a bank without storage.
std::span<const std::uint8_t> Bank::MediaBytes(const MediaEntry& entry) const {
  const std::span<const std::uint8_t> bytes = Bytes();
  if (!SpanHas(bytes.size(), entry.offset, entry.size)) return {};
  return bytes.subspan(entry.offset, entry.size);
}

GlobalSettings ReadGlobalSettings(BankCursor& c) {
  GlobalSettings g;
  g.volumeThreshold = c.ReadF32();
  g.maxVoices = c.ReadU16();

  // A group varies in length; 12 is its least size: id, default time and a transition count of
  // zero. The inner 12 is the exact size of a transition.
  g.stateGroups = c.ReadList(c.ReadU32(), 12, [](BankCursor& gc) {
    StateGroupSettings group;
    group.groupId = gc.ReadU32();
    group.defaultTransitionTime = gc.ReadU32();
    group.transitions = gc.ReadList(gc.ReadU32(), 12, [](BankCursor& tc) {
      StateTransition tr;
      tr.fromStateId = tc.ReadU32();
      tr.toStateId = tc.ReadU32();
      tr.transitionTime = tc.ReadU32();
      return tr;
    });
    return group;
  });
  // Again a least size: two ids and the point count, before any points.
  g.switchGroupCurves = c.ReadList(c.ReadU32(), 12, [](BankCursor& sc) {
    SwitchGroupCurve curve;
    curve.switchGroupId = sc.ReadU32();
    curve.gameParameterId = sc.ReadU32();
    curve.points = ReadGraphPoints(sc, sc.ReadU32());
    return curve;
  });
  g.rtpcRamping = c.ReadList(c.ReadU32(), 8, [](BankCursor& rc) {
    RtpcRamping r;
    r.gameParameterId = rc.ReadU32();
    r.value = rc.ReadF32();
    return r;
  });
  return g;
}

EnvironmentCurves ReadEnvironmentCurves(BankCursor& c) {
  EnvironmentCurves env;
  // The data holds no curve count: the fixed size of the array decides how many are read, so
  // changing it changes the layout expected.
  for (EnvironmentCurve& curve : env.curves) {
    curve.enabled = c.ReadBool();
    curve.scaling = c.ReadU8();
    const std::uint16_t pointCount = c.ReadU16();
    curve.points = ReadGraphPoints(c, pointCount);
  }
  return env;
}

}  // namespace hv::audio
