// The RIFF/WAVE chunk walk and the "fmt " fields shared by every WAVE reader.
#include "audio/media/wave_chunks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/audio/riff_writer.h"

namespace hv::audio {
namespace {

using hv::test::Bytes;
using hv::test::RiffChunk;

// What the walk reported for one chunk, in a form that compares as a whole. `stated` is the size
// from the chunk header and `present` the bytes really there; the two differ when a chunk is cut
// off by the end of the data.
struct Seen {
  std::string id;
  std::uint64_t body = 0;
  std::uint64_t stated = 0;
  std::uint64_t present = 0;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Walk(const Bytes& bytes) {
  std::vector<Seen> seen;
  WaveChunkWalk walk(bytes);
  // The loop ends when Next returns false, so damaged input shows up as a shorter list and not as
  // an error.
  for (WaveChunk c; walk.Next(c);) {
    // The id is a 32-bit word whose lowest byte is the first character in the file, hence the
    // shifts from low to high.
    const char id[4] = {static_cast<char>(c.id), static_cast<char>(c.id >> 8), static_cast<char>(c.id >> 16),
                        static_cast<char>(c.id >> 24)};
    EXPECT_EQ(c.Whole(), c.present == c.stated);
    seen.push_back({std::string(id, 4), c.body, c.stated, c.present});
  }
  return seen;
}

// `stated` replaces the size written in the header without changing the body, which is how the
// cases build chunks that lie about their length.
RiffChunk Chunk(const char* tag, Bytes body, std::optional<std::uint32_t> stated = {}, bool pad = true) {
  return RiffChunk{tag, std::move(body), stated, pad};
}

TEST(WaveChunkWalk, Cases) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::vector<Seen> expect;
  };
  Bytes sevenAfterHeader = hv::test::WriteRiffWave({Chunk("abcd", {1, 2, 3, 4})});
  // 19 bytes are the 12 of the RIFF header plus 7, one too few for a chunk header of id and size.
  sevenAfterHeader.resize(19);
  const Case cases[] = {
      {"header only", hv::test::WriteRiffWave({}), {}},
      {"fewer than 8 bytes after the header", sevenAfterHeader, {}},
      {"in file order", hv::test::WriteRiffWave({Chunk("fmt ", Bytes(16, 0)), Chunk("data", {1, 2})}),
       {{"fmt ", 20, 16, 16}, {"data", 44, 2, 2}}},
      {"odd size skips its pad byte", hv::test::WriteRiffWave({Chunk("junk", {1, 2, 3}), Chunk("data", {1, 2})}),
       {{"junk", 20, 3, 3}, {"data", 32, 2, 2}}},
      {"size past the end is cut and ends the walk",
       hv::test::WriteRiffWave({Chunk("data", {1, 2, 3, 4}, 1000), Chunk("next", {})}), {{"data", 20, 1000, 12}}},
      {"empty chunk at the very end", hv::test::WriteRiffWave({Chunk("data", {})}), {{"data", 20, 0, 0}}},
      // 12 + 8 + 0xFFFFFFEC would wrap a 32-bit walk back to the first chunk.
      {"size near 2^32 does not wrap", hv::test::WriteRiffWave({Chunk("junk", {}, 0xFFFFFFECu), Chunk("data", {})}),
       {{"junk", 20, 0xFFFFFFECu, 8}}},
  };
  for (const Case& c : cases) {
    // Body offsets count from the start of the file. The first is 12 + 8 = 20; after 3 bytes and a
    // pad byte the next header is at 24 and its body at 32. The chunk that states 1000 gets 12
    // bytes, because its 4 are followed by the 8-byte header of "next", which is then never
    // reported as a chunk.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.bytes), c.expect);
  }
}

TEST(WaveChunkWalk, IsRiffWaveNeedsBothWordsIn12Bytes) {
  const Bytes wave = hv::test::WriteRiffWave({});
  EXPECT_TRUE(IsRiffWave(wave));
  // The header alone is enough, but one byte less cuts the last letter of "WAVE".
  EXPECT_FALSE(IsRiffWave(Bytes(wave.begin(), wave.begin() + 11)));
  Bytes rifx = wave;
  // Byte 3 ends the first word and byte 8 starts the second, so each word is broken by itself
  // while the other stays right.
  rifx[3] = 'X';
  EXPECT_FALSE(IsRiffWave(rifx));
  Bytes avi = wave;
  avi[8] = 'A';
  EXPECT_FALSE(IsRiffWave(avi));
}

TEST(ReadWaveFormat, FieldsAsFarAsTheBodyReaches) {
  hv::test::WaveFormat written;
  written.codecTag = 0xFFFE;
  written.channels = 2;
  written.sampleRate = 44100;
  written.bytesPerSecond = 176400;
  written.blockAlign = 4;
  written.bitsPerSample = 16;
  written.channelMask = 3;
  // The sizes sit around the points where fields become complete: 16 bytes for the common ones, 24
  // for the channel mask at 20 to 23, and 26 for the start of the sub-format at 24.
  for (const std::size_t size : {14u, 16u, 24u, 26u, 40u}) {
    SCOPED_TRACE(size);
    written.bodySize = size;
    const Bytes bytes = hv::test::WriteRiffWave({hv::test::FmtChunk(written)});
    WaveChunkWalk walk(bytes);
    WaveChunk chunk;
    ASSERT_TRUE(walk.Next(chunk));
    const WaveFormat f = ReadWaveFormat(bytes, chunk);
    // The common fields come all together or not at all. A body of 14 bytes does hold the tag and
    // the rates, yet they stay 0.
    const bool common = size >= 16;
    EXPECT_EQ(f.tag, common ? 0xFFFE : 0);
    EXPECT_EQ(f.channels, common ? 2 : 0);
    EXPECT_EQ(f.sampleRate, common ? 44100u : 0u);
    EXPECT_EQ(f.averageBytesPerSecond, common ? 176400u : 0u);
    EXPECT_EQ(f.blockAlign, common ? 4 : 0);
    EXPECT_EQ(f.bitsPerSample, common ? 16 : 0);
    EXPECT_EQ(f.channelMask, size >= 24 ? 3u : 0u);
    EXPECT_EQ(f.subFormatTag, size >= 26 ? 1 : 0) << "the PCM sub-format id starts with 1";
  }
}

}  // namespace
}  // namespace hv::audio
