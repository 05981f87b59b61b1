// Bit packing, the codebook library and the setup header rebuild of the
// banks' packed Vorbis.
#include "audio/media/vorbis_setup.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "audio/media/packed_vorbis.h"
#include "audio/media/vorbis_bits.h"
#include "audio/media/vorbis_codebooks.h"
#include "formats/pathcode/span_read.h"
#include "support/audio/packed_vorbis_writer.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "vorbis_fixtures.h"

namespace hv::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- Bits -------------------------------------------------------------------

TEST(VorbisBits, WriterPacksLeastSignificantFirst) {
  // The writer fills a byte from its low end: 5 takes bits 0 to 2 and 1 takes bit 3, giving binary
  // 1101, which is 0x0D. A partly filled byte is already in the output, so no flush is needed
  // before comparing.
  Bytes out;
  BitWriter w(out);
  w.Write(5, 3);
  w.Write(1, 1);
  EXPECT_EQ(out, Bytes{0x0D});
  // A width of zero or below writes nothing, although the value has bits set; the count stays at
  // 4.
  w.Write(0xFFFF, 0);
  w.Write(0xFFFF, -3);
  EXPECT_EQ(w.Bits(), 4u);
  // The low nibble 0xC fills the top half of the first byte, 0x0D becoming 0xCD, and 0xAB forms
  // the second byte.
  w.Write(0xABC, 12);  // crosses two byte boundaries
  EXPECT_EQ(out, (Bytes{0xCD, 0xAB}));
  w.Write(0xFFFFFFFF, 40);  // the 8 bits above the value are 0
  EXPECT_EQ(w.Bits(), 56u);
  EXPECT_EQ(out, (Bytes{0xCD, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));

  Bytes header;
  BitWriter h(header);
  // A Vorbis header packet starts with its type byte and then the six ASCII letters "vorbis".
  h.WriteHeaderStart(1);
  EXPECT_EQ(header, (Bytes{0x01, 0x76, 0x6F, 0x72, 0x62, 0x69, 0x73}));

  // Whole bytes after 3 bits continue the bit stream.
  Bytes shifted;
  BitWriter s(shifted);
  // The first byte takes 5 from the low 3 bits and five ones from 0xFF, which gives 0xFD. The
  // three ones left over and the 1 of the next byte, moved up by 3, give 0x0F. The third byte
  // holds just the 3 bits that remain, so the count is 19 and not 24.
  s.Write(0x5, 3);
  s.WriteBytes(Bytes{0xFF, 0x01});
  EXPECT_EQ(shifted, (Bytes{0xFD, 0x0F, 0x00}));
  EXPECT_EQ(s.Bits(), 19u);
}

// Reading up to the exact end is not an overrun; asking for one bit more is. A read that goes past
// the end still returns a value, with the missing bits as 0, so callers have to look at Overrun()
// to tell real zeros from absent ones.
TEST(VorbisBits, ReaderSetsOverrunPastTheEnd) {
  const Bytes bytes = {0x0D, 0xF0};
  BitReader r(bytes);
  EXPECT_EQ(r.Read(3), 5u);
  EXPECT_EQ(r.Read(1), 1u);
  EXPECT_EQ(r.Read(8), 0x00u);  // 4 zero bits, then the low 4 of 0xF0
  EXPECT_FALSE(r.Overrun());
  EXPECT_EQ(r.Read(4), 0xFu);
  EXPECT_EQ(r.Position(), 16u);
  EXPECT_FALSE(r.Overrun());  // every bit read, none wanted past the end
  EXPECT_EQ(r.Read(1), 0u);
  EXPECT_TRUE(r.Overrun());
  // The position stays at the end of the data after a failed read and does not count the bits that
  // were missing.
  EXPECT_EQ(r.Position(), 16u);

  BitReader partial(bytes);
  partial.Read(12);
  EXPECT_EQ(partial.Read(8), 0xFu);  // 4 bits there, 4 missing as 0
  EXPECT_TRUE(partial.Overrun());
}

// ILog gives the number of bits needed to hold a value, so 3 needs 2 bits and 4 needs 3. Zero
// needs none, which is what makes some fields in the setup packet vanish, and the largest value
// checks that nothing shifts out of 32 bits.
TEST(VorbisBits, ILog) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {1, 1}, {2, 2},           {3, 2},          {4, 3},
                                                           {7, 3}, {8, 4}, {0x7FFFFFFF, 31}, {0xFFFFFFFF, 32}};
  for (const auto& [v, bits] : cases) EXPECT_EQ(ILog(v), bits) << v;
}

// The result is the largest whole number whose power of `dimensions` does not exceed `entries`.
// Exact powers such as 3^8 = 6561 and 33^2 = 1089 catch a root that comes out one too low; 80, one
// short of 3^4 = 81, catches one too high. With 5 entries and 16 dimensions just 1 fits, since
// 2^16 is already more than 5.
TEST(VorbisBits, Lookup1Values) {
  struct Case {
    std::uint32_t entries, dimensions, values;
  };
  const Case cases[] = {
      {6561, 8, 3},
      {81, 4, 3},
      {1089, 2, 33},
      {1, 1, 1},
      {16383, 1, 16383},
      {80, 4, 2},
      {0, 3, 0},
      {5, 16, 1},
      // 0 dimensions have no values; the guess would divide by them.
      {1089, 0, 0},
      {0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lookup1Values(c.entries, c.dimensions), c.values) << c.entries << " " << c.dimensions;
}

// --- Codebooks --------------------------------------------------------------

// A packed codebook of the fields `write` puts, sized as the library has it:
// floor(bits / 8) + 1 bytes, plus `extra` (which may be negative).
Bytes Book(const std::function<void(BitWriter&)>& write, int extra = 0) {
  Bytes out;
  BitWriter w(out);
  write(w);
  // The resize sets the final size both ways: it adds zero bytes or cuts written ones. The small
  // book has 26 bits, so 26 / 8 + 1 = 4 bytes. A book of 32 bits gets 5, the last one all padding.
  // The sum is done in a signed type so that a negative `extra` subtracts before the conversion to
  // size_t.
  out.resize(static_cast<std::size_t>(static_cast<long>(w.Bits() / 8 + 1) + extra), 0);
  return out;
}

// `dimensions`, `entries` entries, unordered, not sparse, width 1, every
// length 1 (0 stored), no lookup: 24 + entries bits.
std::function<void(BitWriter&)> SmallBookOf(std::uint32_t dimensions, std::uint32_t entries) {
  // The captures are copies because the returned function runs after the parameters of this one
  // are gone.
  return [=](BitWriter& w) {
    w.Write(dimensions, 4);
    w.Write(entries, 14);
    w.Write(0, 1);
    w.Write(1, 3);
    w.Write(0, 1);
    for (std::uint32_t i = 0; i < entries; ++i) w.Write(0, 1);
    w.Write(0, 1);
  };
}
void SmallBook(BitWriter& w) { SmallBookOf(1, 2)(w); }

// A codebook's id is its position in `books`, since the writer receives them in that order.
Bytes LibraryOf(const std::vector<Bytes>& books) {
  test::CodebookLibraryWriter writer;
  for (const Bytes& b : books) writer.Add(b);
  return writer.Library();
}

// Overwrites four bytes in place, low byte first, the order in which the library's table is read.
// It does not grow the buffer, so `at + 3` must already exist.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Runs an unpack that has to fail and hands back its message. Whatever was written to the output
// before the failure is dropped, so these tests make no statement about partial output.
std::string UnpackError(const Bytes& library, int id) {
  Bytes out;
  BitWriter w(out);
  std::string error;
  EXPECT_FALSE(UnpackCodebook(library, id, w, &error));
  return error;
}

TEST(VorbisCodebooks, SmallBookUnpacksToTheStandardForm) {
  const Bytes library = LibraryOf({Book(SmallBook)});
  // The library is the codebook bytes followed by a table of 32-bit offsets: here 4 bytes of
  // codebook, then the offsets 0 and 4. The last offset is both the end of the last codebook and
  // the place where the table starts.
  ASSERT_EQ(library.size(), 4u + 8u);
  Bytes out;
  BitWriter w(out);
  // The error pointer is null here, which is allowed on a successful unpack.
  ASSERT_TRUE(UnpackCodebook(library, 0, w, nullptr));
  // 42 43 56, dimensions 1 in 16, entries 2 in 24, unordered, not sparse,
  // two lengths of 5 bits, lookup 0 in 4: 24 + 16 + 24 + 1 + 1 + 10 + 4 bits.
  EXPECT_EQ(out, (Bytes{0x42, 0x43, 0x56, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));
  // The standard form is larger than the packed one because fixed widths replace the short ones: a
  // codeword length takes 5 bits here instead of 1. Lengths are stored minus one, so the two
  // lengths of 1 appear as zeros.
  EXPECT_EQ(w.Bits(), 80u);
}

TEST(VorbisCodebooks, LibraryAndRangeErrors) {
  // The second book carries a spare byte, which does not matter in this test: the checks below
  // fail on the table or the id before the content is judged.
  const Bytes good = LibraryOf({Book(SmallBook), Book(SmallBook, 1)});  // 4 + 5 bytes, table at 9
  EXPECT_EQ(UnpackError(Bytes(7, 0), 0), "codebook library missing");
  EXPECT_EQ(UnpackError({}, 0), "codebook library missing");

  Bytes tableAtEnd = good;
  // The last four bytes say where the table starts. Pointing them at the end of the library leaves
  // a table without entries.
  PutU32(tableAtEnd, tableAtEnd.size() - 4, static_cast<std::uint32_t>(tableAtEnd.size()));
  EXPECT_EQ(UnpackError(tableAtEnd, 0), "bad codebook library");

  // The table at 9 has three offsets, 0, 4 and 9, and so bounds two codebooks. Ids 0 and 1 exist,
  // and 2 is the first one refused.
  EXPECT_EQ(UnpackError(good, 2), "invalid codebook id 2");
  EXPECT_EQ(UnpackError(good, -1), "invalid codebook id -1");

  Bytes backwards = good;
  PutU32(backwards, 9 + 4, 2);  // codebook 0 ends at 2, codebook 1 starts there and ends at 9
  // Codebook 0 now starts at 3 and ends at 2, where codebook 1 starts. A length computed from this
  // without a check would wrap around.
  PutU32(backwards, 9, 3);
  EXPECT_EQ(UnpackError(backwards, 0), "bad codebook 0 range");

  Bytes pastEnd = good;
  // A table of three entries 0, 4, 10 with T = 9: codebook 1 ends past T.
  pastEnd.resize(9);
  // The fourth value is the table start itself, in the last four bytes where the reader looks for
  // it. Codebook 1 would span 4 to 10 and so take in the first byte of the table.
  for (const std::uint32_t v : {0u, 4u, 10u, 9u}) {
    pastEnd.resize(pastEnd.size() + 4);
    PutU32(pastEnd, pastEnd.size() - 4, v);
  }
  EXPECT_EQ(UnpackError(pastEnd, 1), "bad codebook 1 range");
}

// Feeds single-codebook libraries whose table is good but whose content is not, so that the
// failure comes from parsing the fields. The size check asks for exactly floor(bits / 8) + 1
// bytes, which is why one byte more and one byte less both fail.
TEST(VorbisCodebooks, ContentErrors) {
  struct Case {
    const char* name;
    Bytes book;
    const char* error;
  };
  // Two entries with lengths of `width` bits each. Widths 1 to 5 are the legal ones, as the
  // standard form has 5 bits for a length.
  const auto unordered = [](std::uint32_t width) {
    return [width](BitWriter& w) {
      w.Write(1, 4);
      w.Write(2, 14);
      w.Write(0, 1);
      w.Write(width, 3);
      w.Write(0, 1);
      // For width 0 the lengths are still given one bit each, so the book has a plausible size and
      // the width alone is at fault.
      w.Write(0, static_cast<int>(2 * (width == 0 ? 1 : width)));
      w.Write(0, 1);
    };
  };
  // Ordered, 2 entries, first length 1: a run of 3 in ILog(2) = 2 bits.
  const auto ordered = [](std::uint32_t run) {
    return [run](BitWriter& w) {
      w.Write(1, 4);
      w.Write(2, 14);
      w.Write(1, 1);
      w.Write(0, 5);
      // The run says how many entries share the current length. With 2 entries a run of 2 ends the
      // list exactly, while 3 would go one past it.
      w.Write(run, 2);
      w.Write(0, 1);
    };
  };
  const Case cases[] = {
      {"width 0", Book(unordered(0)), "nonsense codeword length"},
      {"width 6", Book(unordered(6)), "nonsense codeword length"},
      {"width 7", Book(unordered(7)), "nonsense codeword length"},
      {"ordered runs past the entries", Book(ordered(3)), "codebook entry count out of range"},
      {"one byte too many", Book(SmallBook, 1), "codebook 0 size mismatch"},
      {"last field bits missing", Book(SmallBook, -1), "codebook 0 size mismatch"},
      // 32 bits read from 4 bytes: no unread bit is left.
      {"no unread bit", Book(SmallBookOf(1, 8), -1), "codebook 0 size mismatch"},
  };
  // The library holds one book, hence id 0 here and "codebook 0" in the size messages.
  for (const Case& c : cases) EXPECT_EQ(UnpackError(LibraryOf({c.book}), 0), c.error) << c.name;

  // Widths 1 and 5 and an ordered run that ends on the entries are fine.
  for (const Bytes& book : {Book(unordered(1)), Book(unordered(5)), Book(ordered(2)), Book(SmallBookOf(1, 8))}) {
    Bytes out;
    BitWriter w(out);
    std::string error;
    EXPECT_TRUE(UnpackCodebook(LibraryOf({book}), 0, w, &error)) << error;
  }
}

// A lookup-type-1 codebook of 0 dimensions has no values: nothing is read
// after its sequence flag.
TEST(VorbisCodebooks, LookupOneWithoutDimensions) {
  // The fields take 95 bits, so the book has 12 bytes and one bit to spare. If even one 4-bit
  // value were read after the sequence flag, the read would pass the end and the unpack would
  // fail.
  const Bytes book = Book([](BitWriter& w) {
    w.Write(0, 4);   // dimensions
    w.Write(2, 14);  // entries
    w.Write(0, 1);
    w.Write(1, 3);
    w.Write(0, 1);
    w.Write(0, 2);
    w.Write(1, 1);   // lookup 1
    w.Write(7, 32);  // minimum
    w.Write(9, 32);  // delta
    w.Write(3, 4);   // 4-bit values
    w.Write(0, 1);
  });
  Bytes out;
  BitWriter w(out);
  std::string error;
  ASSERT_TRUE(UnpackCodebook(LibraryOf({book}), 0, w, &error)) << error;
  // The sum lists the standard fields in order, ending with minimum, delta, value width and
  // sequence flag. No term for values follows.
  EXPECT_EQ(w.Bits(), 24u + 16 + 24 + 1 + 1 + 10 + 4 + 32 + 32 + 4 + 1);
}

TEST(VorbisCodebooks, FixtureLibraryFirstAndLastIds) {
  const Bytes& library = testing::FixtureLibrary();
  // The last four bytes give the table start, and the table has one offset more than there are
  // codebooks, hence the minus 1. A 12-byte library with its table at 4 gives (12 - 4) / 4 - 1 =
  // 1.
  const auto count = static_cast<int>((library.size() - ReadU32LE(library.data() + library.size() - 4)) / 4) - 1;
  ASSERT_GT(count, 10);
  for (const int id : {0, count - 1}) {
    Bytes out;
    BitWriter w(out);
    std::string error;
    ASSERT_TRUE(UnpackCodebook(library, id, w, &error)) << id << ": " << error;
    // These three bytes are the sync pattern that opens a codebook in standard Vorbis.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x42, 0x43, 0x56}));
  }
  EXPECT_EQ(UnpackError(library, count), "invalid codebook id " + std::to_string(count));
}

TEST(VorbisCodebooks, MissingLibraryFileWarnsAndFailsSetUps) {
  // The image has to be made before the failed load below, because that load empties the library
  // which all later setups in the process use.
  const Bytes image = testing::Fixture(1).sine.image;  // installs the fixtures' library
  test::ScratchDir dir;
  const auto path = dir.path() / kCodebookLibraryFile;
  {
    // The inner scope ends the capture before the media calls below, so the count of one warning
    // covers the load alone.
    test::LogCapture log;
    EXPECT_FALSE(LoadCodebookLibrary(path));
    const std::vector<std::string> warnings = log.Lines("warn");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], fmt::format("audio: no Vorbis codebook library at {}; the sound banks' Vorbis sounds "
                                       "will not play",
                                       path.string()));
  }
  // A failed load does not keep the library installed before it: the fixtures' one is gone, and
  // setups fail with a message instead of using stale codebooks.
  EXPECT_TRUE(CodebookLibrary().empty());
  std::string error;
  EXPECT_FALSE(testing::MakeImageMedia(image, &error));
  EXPECT_EQ(error, "codebook library missing");

  // The same library read from its file.
  test::WriteFileBytes(path, testing::FixtureLibrary());
  ASSERT_TRUE(LoadCodebookLibrary(path));
  EXPECT_EQ(std::vector<std::uint8_t>(CodebookLibrary().begin(), CodebookLibrary().end()), testing::FixtureLibrary());
  // The same image that failed above now opens, so the earlier failure came from the library and
  // left nothing behind in the image.
  EXPECT_TRUE(testing::MakeImageMedia(image, &error)) << error;
}

// --- Setup rebuild ----------------------------------------------------------

// A small packed setup by its fields: two codebooks, one floor, one residue,
// one mapping, and the modes.
struct PackedSetup {
  std::vector<std::uint32_t> books = {0, 1};  // library ids; C = 1
  std::uint32_t floorPartitions = 2;
  std::uint32_t subclassBits = 1;
  std::uint32_t masterbook = 1;
  // These are stored plus one, with 0 for no book, so 2 stands for book 1. There must be
  // 2^subclassBits of them: two for one bit, one for none.
  std::vector<std::uint32_t> subclassBooks = {0, 2};  // none, book 1
  std::uint32_t rangeBits = 7;
  std::uint32_t residueType = 2;
  std::uint32_t classbook = 0;
  std::uint32_t residueBook = 1;
  // Serialize writes this count just when `submapsFlag` is set, but writes that many submap
  // entries either way. Without the flag it has to stay 1.
  std::uint32_t submaps = 1;
  bool submapsFlag = false;
  // One submap number per channel, needed once there is more than one submap and empty otherwise.
  std::vector<std::uint32_t> mux;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> coupling;  // square polar when not empty
  std::uint32_t reserved = 0;
  std::uint32_t floorNumber = 0;
  std::uint32_t residueNumber = 0;
  std::vector<std::pair<bool, std::uint32_t>> modes = {{false, 0}, {true, 0}};  // block flag, mapping
  // The channel count is not part of the packet. Rebuild hands it over through the stream, and
  // here it sets the width of the coupling fields.
  std::uint32_t channels = 1;
  int extraBytes = 0;
  bool cutLastByte = false;
};

// Writes the fields in the order in which the rebuild reads them. The packet has no markers
// between sections, so one field of a wrong width shifts all that follow. The default setup comes
// to 291 bits, which is 37 bytes with 3 bits used in the last.
Bytes Serialize(const PackedSetup& p) {
  Bytes out;
  BitWriter w(out);
  w.Write(static_cast<std::uint32_t>(p.books.size() - 1), 8);
  for (const std::uint32_t id : p.books) w.Write(id, 10);
  w.Write(0, 6);  // one floor
  w.Write(p.floorPartitions, 5);
  for (std::uint32_t i = 0; i < p.floorPartitions; ++i) w.Write(0, 4);  // class 0
  w.Write(1, 3);                                                        // class 0: 2 dimensions
  w.Write(p.subclassBits, 2);
  // The masterbook field exists just when there are subclass bits, so dropping those also shortens
  // the packet by 8 bits.
  if (p.subclassBits > 0) w.Write(p.masterbook, 8);
  for (const std::uint32_t b : p.subclassBooks) w.Write(b, 8);
  w.Write(1, 2);
  w.Write(p.rangeBits, 4);
  // Two dimensions per partition need two positions each. The defaults give 10, 11, 12 and 13 in 7
  // bits; with a range of 0 bits nothing is written for them.
  for (std::uint32_t i = 0; i < 2 * p.floorPartitions; ++i) w.Write(10 + i, static_cast<int>(p.rangeBits));
  w.Write(0, 6);  // one residue
  w.Write(p.residueType, 2);
  // Begin 0, end 128 and a partition size of 16, stored minus one.
  w.Write(0, 24);
  w.Write(128, 24);
  w.Write(15, 24);
  w.Write(1, 6);  // two classifications
  w.Write(p.classbook, 8);
  // A cascade has 3 low bits, a flag, and 5 high bits if the flag is set. The second one is 1 * 8
  // + 0 = 8.
  w.Write(1, 3);  // cascade 1: bit 0
  w.Write(0, 1);
  w.Write(0, 3);  // cascade 8: bit 3, through the high bits
  w.Write(1, 1);
  w.Write(1, 5);
  // The books follow after both cascades, one for each set bit: `residueBook` for the first
  // classification and book 0 for the second.
  w.Write(p.residueBook, 8);
  w.Write(0, 8);
  w.Write(0, 6);  // one mapping
  w.Write(p.submapsFlag ? 1 : 0, 1);
  if (p.submapsFlag) w.Write(p.submaps - 1, 4);
  w.Write(p.coupling.empty() ? 0 : 1, 1);
  if (!p.coupling.empty()) {
    w.Write(static_cast<std::uint32_t>(p.coupling.size() - 1), 8);
    // The width is that of the highest channel number: 0 bits for mono, 1 for stereo and 2 for
    // three channels. With three channels the value 3 still fits the field, which lets a test
    // write a channel that does not exist.
    const auto bits = static_cast<int>(ILog(p.channels - 1));
    for (const auto& [magnitude, angle] : p.coupling) {
      w.Write(magnitude, bits);
      w.Write(angle, bits);
    }
  }
  w.Write(p.reserved, 2);
  for (const std::uint32_t m : p.mux) w.Write(m, 4);
  for (std::uint32_t s = 0; s < p.submaps; ++s) {
    w.Write(0, 8);
    w.Write(p.floorNumber, 8);
    w.Write(p.residueNumber, 8);
  }
  w.Write(static_cast<std::uint32_t>(p.modes.size() - 1), 6);
  for (const auto& [block, mapping] : p.modes) {
    w.Write(block ? 1 : 0, 1);
    w.Write(mapping, 8);
  }
  // Both changes work on whole bytes, as unused bits within the last byte are normal. In the
  // default setup, cutting the last byte removes 3 bits of the last mode's mapping number.
  out.resize(out.size() + static_cast<std::size_t>(p.extraBytes), 0);
  if (p.cutLastByte) out.pop_back();
  return out;
}

struct Rebuilt {
  bool ok = false;
  std::string error;
  Bytes header;
  VorbisStream stream;
};

std::unique_ptr<Rebuilt> Rebuild(const PackedSetup& p) {
  // Installs a library of two books, in place of whichever one was there, so ids 0 and 1 are valid
  // and 2 is not. A test that needs the fixtures' library cannot count on it after this call.
  InstallCodebookLibrary(LibraryOf({Book(SmallBook), Book(SmallBookOf(2, 3))}));
  auto r = std::make_unique<Rebuilt>();
  // The channel count has to be set before the rebuild, which needs it to read coupling and
  // multiplex fields.
  r->stream.channels = p.channels;
  r->ok = RebuildVorbisSetup(r->stream, Serialize(p), r->header, &r->error);
  return r;
}

TEST(VorbisSetupRebuild, SmallSetupRebuilds) {
  const auto r = Rebuild({});
  ASSERT_TRUE(r->ok) << r->error;
  // Guards the iterator arithmetic below, which reaches 11 bytes into the header.
  ASSERT_GT(r->header.size(), 20u);
  EXPECT_EQ(Bytes(r->header.begin(), r->header.begin() + 7), (Bytes{0x05, 0x76, 0x6F, 0x72, 0x62, 0x69, 0x73}));
  // Byte 7, skipped here, is the codebook count. It is a whole byte, so the first codebook starts
  // on a byte boundary and its sync pattern can be compared directly.
  EXPECT_EQ(Bytes(r->header.begin() + 8, r->header.begin() + 11), (Bytes{0x42, 0x43, 0x56}));
  // The last mode's window, transform and mapping (40 bits) are all 0, so
  // the one bit set in the last byte is the framing bit.
  const std::uint8_t last = r->header.back();
  EXPECT_NE(last, 0);
  // Clearing the lowest set bit leaves 0 just when a single bit was set.
  EXPECT_EQ(last & (last - 1), 0);
  EXPECT_EQ(r->stream.modeBits, 1u);
  // The block flags of the modes are kept in mode order, next to the number of bits that selects a
  // mode.
  EXPECT_EQ(r->stream.longWindow, (std::vector<bool>{false, true}));
}

// In the case names C, F, R and M are the highest valid numbers of codebooks, floors, residues and
// mappings, so "C + 1" is the first invalid one. With two codebooks C is 1.
TEST(VorbisSetupRebuild, OneFieldChanges) {
  struct Case {
    const char* name;
    std::function<void(PackedSetup&)> change;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"one byte too many", [](PackedSetup& p) { p.extraBytes = 1; }, "setup packet not consumed exactly"},
      {"last byte missing", [](PackedSetup& p) { p.cutLastByte = true; }, "setup packet not consumed exactly"},
      {"codebook id past the library", [](PackedSetup& p) { p.books[1] = 2; }, "invalid codebook id 2"},
      {"masterbook C", [](PackedSetup& p) { p.masterbook = 1; }, nullptr},
      {"masterbook C + 1", [](PackedSetup& p) { p.masterbook = 2; }, "invalid floor1 masterbook"},
      {"subclass book 0 (none)",
       [](PackedSetup& p) {
         p.subclassBooks = {0, 0};
       },
       nullptr},
      {"subclass book C + 1 (book C)",
       [](PackedSetup& p) {
         p.subclassBooks = {2, 2};
       },
       nullptr},
      {"subclass book C + 2",
       [](PackedSetup& p) {
         p.subclassBooks = {0, 3};
       },
       "invalid floor1 subclass book"},
      {"no subclass bits",
       [](PackedSetup& p) {
         // With no subclass bits the class has a single subclass book. The stored 1 stands for
         // book 0.
         p.subclassBits = 0;
         p.subclassBooks = {1};
       },
       nullptr},
      {"range bits 0", [](PackedSetup& p) { p.rangeBits = 0; }, nullptr},
      {"residue type 0", [](PackedSetup& p) { p.residueType = 0; }, nullptr},
      {"residue type 3", [](PackedSetup& p) { p.residueType = 3; }, "invalid residue type"},
      {"classbook C + 1", [](PackedSetup& p) { p.classbook = 2; }, "invalid residue classbook"},
      {"residue book C + 1", [](PackedSetup& p) { p.residueBook = 2; }, "invalid residue book"},
      {"square polar on mono",
       [](PackedSetup& p) {
         // Mono has just channel 0, so magnitude and angle cannot differ, and both fields are 0
         // bits wide.
         p.coupling = {{0, 0}};
       },
       "invalid coupling"},
      {"coupling of stereo",
       [](PackedSetup& p) {
         p.channels = 2;
         p.coupling = {{0, 1}};
       },
       nullptr},
      {"coupling of a channel with itself",
       [](PackedSetup& p) {
         p.channels = 2;
         p.coupling = {{1, 1}};
       },
       "invalid coupling"},
      {"coupling of a channel past the count",
       [](PackedSetup& p) {
         p.channels = 3;
         // The first pair is valid for three channels, so the error has to come from checking the
         // second step as well.
         p.coupling = {{0, 2}, {3, 1}};
       },
       "invalid coupling"},
      {"reserved bits 01", [](PackedSetup& p) { p.reserved = 1; }, "mapping reserved field nonzero"},
      {"reserved bits 10", [](PackedSetup& p) { p.reserved = 2; }, "mapping reserved field nonzero"},
      {"two submaps",
       [](PackedSetup& p) {
         p.submapsFlag = true;
         p.submaps = 2;
         // The multiplex value must be below the submap count: 1 is the last that fits two
         // submaps, and the 2 in the next case is the first that does not.
         p.mux = {1};
       },
       nullptr},
      {"multiplex equal to the submaps",
       [](PackedSetup& p) {
         p.submapsFlag = true;
         p.submaps = 2;
         p.mux = {2};
       },
       "mapping_mux >= submaps"},
      {"floor F + 1", [](PackedSetup& p) { p.floorNumber = 1; }, "invalid floor mapping"},
      {"residue R + 1", [](PackedSetup& p) { p.residueNumber = 1; }, "invalid residue mapping"},
      {"mode mapping M + 1", [](PackedSetup& p) { p.modes[1].second = 1; }, "invalid mode mapping"},
  };
  for (const Case& c : cases) {
    // A new default setup for each case keeps one change from leaking into the next.
    PackedSetup p;
    c.change(p);
    const auto r = Rebuild(p);
    if (c.error) {
      EXPECT_FALSE(r->ok) << c.name;
      EXPECT_EQ(r->error, c.error) << c.name;
    } else {
      EXPECT_TRUE(r->ok) << c.name << ": " << r->error;
    }
  }
}

// A mode number needs ILog(count - 1) bits: 4 modes need ILog(3) = 2, 5 need ILog(4) = 3, and a
// single mode needs none. 64 modes are the most that the 6-bit count field can state.
TEST(VorbisSetupRebuild, ModeBits) {
  const std::pair<int, std::uint32_t> cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {64, 6}};
  for (const auto& [count, bits] : cases) {
    PackedSetup p;
    p.modes.clear();
    // The flag is set for modes 1, 4, 7 and so on, a pattern that shows a list that is reversed or
    // shifted.
    for (int m = 0; m < count; ++m) p.modes.push_back({m % 3 == 1, 0});
    const auto r = Rebuild(p);
    ASSERT_TRUE(r->ok) << count << ": " << r->error;
    EXPECT_EQ(r->stream.modeBits, bits) << count;
    ASSERT_EQ(r->stream.longWindow.size(), static_cast<std::size_t>(count));
    for (int m = 0; m < count; ++m) EXPECT_EQ(r->stream.longWindow[m], m % 3 == 1);
  }
}

// The encoder's own setup header, packed by the writer and rebuilt, comes
// back bit for bit: every codebook, floor, residue, mapping and mode.
TEST(VorbisSetupRebuild, EncoderSetupsComeBackExactly) {
  // The three counts give different coupling widths: 0 bits for one channel, 1 for two and ILog(5)
  // = 3 for six.
  for (const int channels : {1, 2, 6}) {
    const testing::VorbisFixture& f = testing::Fixture(channels);
    VorbisStream stream;
    stream.channels = static_cast<std::uint32_t>(channels);
    Bytes header;
    std::string error;
    ASSERT_TRUE(RebuildVorbisSetup(stream, f.sine.packed.setup, header, &error)) << channels << ": " << error;
    EXPECT_EQ(header, f.sine.encoding.setup) << channels;
    EXPECT_EQ(header.back() & 0x80, 0);  // padding after the framing bit
    EXPECT_EQ(stream.longWindow, f.sine.packed.modeLong);
  }
}

}  // namespace
}  // namespace hv::audio
