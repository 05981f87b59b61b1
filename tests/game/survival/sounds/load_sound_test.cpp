// LoadSound over WAVE images from the RIFF writer: what loads, what is
// refused, and the log lines of both.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/survival/sounds/survival_sounds.h"
#include "sound_folder.h"
#include "support/common/log_capture.h"

namespace hv::game::survival_sounds {
namespace {

using hv::test::RiffChunk;
using testing::Bytes;
using testing::Data16;
using testing::DataFloat;
using testing::Fmt;
using testing::ReadAll;
using testing::Scaled;
using testing::SoundFolderTest;

// The tests build small WAVE images in memory, put each under a sound name and load it by that
// name. The main test walks one table, where a case holds the image, whether it loads, the
// expected samples and the exact log lines. The helpers above the table spell out the two kinds of
// refusal and the success line, so a change of wording is made there. The remaining tests cover
// absent files, names with a slash and where the sound folder lies.
const char* const kFormatTail = " channels (16 bit or float PCM at 48 kHz, mono or stereo)";

// `format` is what was read from the file, in the order tag, bits, rate, channels: "1 16 bit 44100
// Hz 1" is 16 bit PCM at 44.1 kHz in mono.
std::string Refused(const std::string& name, const std::string& format) {
  return "warn survival: sounds/" + name + ".wav is format " + format + kFormatTail;
}
std::string NotWave(const std::string& name) { return "warn survival: sounds/" + name + ".wav is not a WAVE file"; }
std::string Recorded(const std::string& name, const std::string& tail) {
  return "info survival: sound " + name + " recorded (" + tail + ")";
}

// An extensible "fmt " of 40 bytes whose sub-format id starts with `subFormat`.
RiffChunk Extensible(std::uint16_t subFormat, std::uint16_t channels, std::uint16_t bits) {
  RiffChunk fmt = Fmt(0xFFFE, channels, 48000, bits, 40);
  // The id is little-endian at bytes 24 and 25 of the body, so a "fmt " needs at least 26 bytes
  // for it to be read.
  fmt.body[24] = static_cast<std::uint8_t>(subFormat);
  fmt.body[25] = static_cast<std::uint8_t>(subFormat >> 8);
  return fmt;
}

// With `pad` false an odd body gets no pad byte, which lets a case end the file exactly where its
// bytes end.
RiffChunk Chunk(const char* tag, Bytes body, bool pad = true) {
  RiffChunk c;
  c.tag = tag;
  c.body = std::move(body);
  c.pad = pad;
  return c;
}

// For a refused image `channels` and `samples` stay at zero and empty, and the test does not look
// at them. `lines` is the whole expected log, so an extra line fails the case too.
struct WaveCase {
  std::string name;
  Bytes image;
  bool loads = false;
  std::uint32_t channels = 0;
  std::vector<float> samples;
  std::vector<std::string> lines;
};

std::vector<WaveCase> Cases() {
  std::vector<WaveCase> cases;
  const std::vector<std::int16_t> three = {1000, -1000, 32767};
  const std::vector<float> floats = {0.5f, -0.25f, 1.5f, -2.0f};

  {
    // A 3-byte chunk with its pad byte before "data".
    RiffChunk odd = Chunk("junk", {1, 2, 3});
    cases.push_back({"odd_chunk", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16), odd, Data16(three)}), true, 1,
                     Scaled(three), {Recorded("odd_chunk", "0.00 s, 1 channel")}});
  }
  {
    RiffChunk data = Data16(three);
    // The chunk claims 1000 bytes but only 6 follow. The length is held to what is there, so all
    // three samples load.
    data.statedLength = 1000;
    cases.push_back({"data_past_end", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16), data}), true, 1, Scaled(three),
                     {Recorded("data_past_end", "0.00 s, 1 channel")}});
  }
  {
    // Five samples in stereo are two whole frames and a half. The fifth sample is dropped rather
    // than paired with silence.
    const std::vector<std::int16_t> five = {1, 2, 3, 4, 5};
    cases.push_back({"stereo_odd", hv::test::WriteRiffWave({Fmt(1, 2, 48000, 16), Data16(five)}), true, 2,
                     Scaled({1, 2, 3, 4}), {Recorded("stereo_odd", "0.00 s, 2 channels")}});
  }
  // The last "fmt " and the last "data" count. The first pair would be refused for its 44100 Hz,
  // and its sample 9 must not turn up in the result.
  cases.push_back({"later_fmt",
                   hv::test::WriteRiffWave({Fmt(1, 2, 44100, 16), Data16({9}), Fmt(1, 1, 48000, 16), Data16(three)}),
                   true, 1, Scaled(three), {Recorded("later_fmt", "0.00 s, 1 channel")}});
  // A "fmt " after the samples still replaces the earlier one, so the format can be judged only
  // once all chunks have been walked.
  cases.push_back({"later_fmt_refused",
                   hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16), Data16(three), Fmt(1, 1, 44100, 16)}), false, 0,
                   {}, {Refused("later_fmt_refused", "1 16 bit 44100 Hz 1")}});
  {
    // 14 bytes: too short to count, whatever it says.
    RiffChunk shortFmt = Fmt(1, 2, 44100, 16);
    shortFmt.body.resize(14);
    cases.push_back({"short_fmt", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16), shortFmt, Data16(three)}), true, 1,
                     Scaled(three), {Recorded("short_fmt", "0.00 s, 1 channel")}});
    // With the short chunk passed over no format was ever read, hence the zeros in the line
    // instead of the 44100 Hz it holds.
    cases.push_back({"only_short_fmt", hv::test::WriteRiffWave({shortFmt, Data16(three)}), false, 0, {},
                     {Refused("only_short_fmt", "0 0 bit 0 Hz 0")}});
  }
  {
    // The last "fmt " claims 16 bytes of which 10 are there.
    RiffChunk cut = Fmt(1, 2, 44100, 16);
    cut.body.resize(10);
    // Unlike "data", a "fmt " that runs past the end is not used in part: the first one stays in
    // force and the image loads as mono.
    cut.statedLength = 16;
    cut.pad = false;
    cases.push_back({"fmt_past_end", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16), Data16(three), cut}), true, 1,
                     Scaled(three), {Recorded("fmt_past_end", "0.00 s, 1 channel")}});
  }
  {
    // A list chunk between "fmt " and "data" is stepped over like an unknown one.
    RiffChunk list = hv::test::AdtlList({hv::test::LablChunk(1, "odd")});
    cases.push_back({"list", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16), list, Data16(three)}), true, 1,
                     Scaled(three), {Recorded("list", "0.00 s, 1 channel")}});
  }
  // 1.5 and -2.0 lie beyond full scale and must come back unchanged: float samples are not clipped
  // to 1.
  cases.push_back({"float_mono", hv::test::WriteRiffWave({Fmt(3, 1, 48000, 32), DataFloat(floats)}), true, 1, floats,
                   {Recorded("float_mono", "0.00 s, 1 channel")}});
  cases.push_back({"extensible_float", hv::test::WriteRiffWave({Extensible(3, 2, 32), DataFloat(floats)}), true, 2,
                   floats, {Recorded("extensible_float", "0.00 s, 2 channels")}});
  {
    // A sample that is not finite plays as silence, and a huge one is held
    // at 4, so neither reaches the mix as NaN or overflows to infinity there.
    const float inf = std::numeric_limits<float>::infinity();
    // Infinities become 0, not 4, since the finite test comes before the limit. 4.0 and -3.5 are
    // within the limit and stay as they are.
    const std::vector<float> wild = {std::nanf(""), 1e30f, -inf, 0.5f, -1e30f, inf, 4.0f, -3.5f};
    cases.push_back({"float_not_finite", hv::test::WriteRiffWave({Fmt(3, 2, 48000, 32), DataFloat(wild)}), true, 2,
                     {0.0f, 4.0f, 0.0f, 0.5f, -4.0f, 0.0f, 4.0f, -3.5f},
                     {Recorded("float_not_finite", "0.00 s, 2 channels")}});
  }
  cases.push_back({"extensible_pcm", hv::test::WriteRiffWave({Extensible(1, 2, 16), Data16({1, 2})}), true, 2,
                   Scaled({1, 2}), {Recorded("extensible_pcm", "0.00 s, 2 channels")}});
  // The line names the sub-format 3, not the extensible tag 65534, because the id has already
  // taken the tag's place when the format is judged.
  cases.push_back({"extensible_24", hv::test::WriteRiffWave({Extensible(3, 2, 24), Data16({1, 2, 3})}), false, 0, {},
                   {Refused("extensible_24", "3 24 bit 48000 Hz 2")}});
  {
    // Below 26 bytes the extensible tag stands as it is.
    cases.push_back({"extensible_short", hv::test::WriteRiffWave({Fmt(0xFFFE, 1, 48000, 16, 24), Data16(three)}),
                     false, 0, {}, {Refused("extensible_short", "65534 16 bit 48000 Hz 1")}});
  }
  // Another rate is refused, not resampled.
  cases.push_back({"rate_44100", hv::test::WriteRiffWave({Fmt(1, 1, 44100, 16), Data16(three)}), false, 0, {},
                   {Refused("rate_44100", "1 16 bit 44100 Hz 1")}});
  cases.push_back({"eight_bit", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 8), Data16(three)}), false, 0, {},
                   {Refused("eight_bit", "1 8 bit 48000 Hz 1")}});
  // Tag and bits are judged as a pair: 16 bits load with tag 1 but not with tag 3, which needs 32.
  cases.push_back({"float_16_bit", hv::test::WriteRiffWave({Fmt(3, 1, 48000, 16), Data16(three)}), false, 0, {},
                   {Refused("float_16_bit", "3 16 bit 48000 Hz 1")}});
  cases.push_back({"three_channels", hv::test::WriteRiffWave({Fmt(1, 3, 48000, 16), Data16(three)}), false, 0, {},
                   {Refused("three_channels", "1 16 bit 48000 Hz 3")}});
  cases.push_back({"no_channels", hv::test::WriteRiffWave({Fmt(1, 0, 48000, 16), Data16(three)}), false, 0, {},
                   {Refused("no_channels", "1 16 bit 48000 Hz 0")}});
  cases.push_back({"no_fmt", hv::test::WriteRiffWave({Data16(three)}), false, 0, {},
                   {Refused("no_fmt", "0 0 bit 0 Hz 0")}});
  // Without a "data" chunk the image is refused with the format line, although this format is one
  // that loads. Compare "empty_data", where the chunk is there with no bytes.
  cases.push_back({"no_data", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16)}), false, 0, {},
                   {Refused("no_data", "1 16 bit 48000 Hz 1")}});
  {
    Bytes eleven = hv::test::WriteRiffWave({});
    // One byte less than the 12 of the RIFF header, so there is no complete "WAVE" tag to check.
    eleven.resize(11);
    cases.push_back({"eleven_bytes", eleven, false, 0, {}, {NotWave("eleven_bytes")}});
  }
  {
    Bytes rifx = testing::Wave16(1, three);
    // Byte 3 ends the "RIFF" tag and byte 11 the "WAVE" tag; each is spoilt alone to show that
    // both are checked.
    rifx[3] = 'X';
    cases.push_back({"not_riff", rifx, false, 0, {}, {NotWave("not_riff")}});
    Bytes wavx = testing::Wave16(1, three);
    wavx[11] = 'X';
    cases.push_back({"not_wave", wavx, false, 0, {}, {NotWave("not_wave")}});
  }
  // An empty file exists and is therefore reported, while an absent one gives no line.
  cases.push_back({"zero_bytes", {}, false, 0, {}, {NotWave("zero_bytes")}});
  // Twelve good header bytes pass as WAVE, so the refusal comes from the format, which is still
  // all zeros.
  cases.push_back({"header_only", hv::test::WriteRiffWave({}), false, 0, {},
                   {Refused("header_only", "0 0 bit 0 Hz 0")}});
  // No samples is not a failure: the media is there with zero frames.
  cases.push_back({"empty_data", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16), Data16({})}), true, 1, {},
                   {Recorded("empty_data", "0.00 s, 1 channel")}});
  {
    // A chunk size near 2^32: a 32-bit walk would come back to the first
    // chunk (48 + 8 + 0xFFFFFFD4 wraps to 12) and go round for ever.
    RiffChunk huge = Chunk("junk", {}, false);
    huge.statedLength = 0xFFFFFFD4u;
    cases.push_back({"wrapping_size", hv::test::WriteRiffWave({Fmt(1, 1, 48000, 16), Data16({7, 8}), huge}), true, 1,
                     Scaled({7, 8}), {Recorded("wrapping_size", "0.00 s, 1 channel")}});
  }
  {
    // Seconds with two decimals: 1.5 s of mono, 0.25 s of stereo.
    std::vector<std::int16_t> mono(72000, 3);
    cases.push_back({"one_and_a_half", testing::Wave16(1, mono), true, 1, Scaled(mono),
                     {Recorded("one_and_a_half", "1.50 s, 1 channel")}});
    // 24000 samples are 12000 stereo frames, so 0.25 s; counting samples instead of frames would
    // log 0.50.
    std::vector<std::int16_t> stereo(24000, -3);
    cases.push_back({"quarter_stereo", testing::Wave16(2, stereo), true, 2, Scaled(stereo),
                     {Recorded("quarter_stereo", "0.25 s, 2 channels")}});
  }
  return cases;
}

using LoadSoundTest = SoundFolderTest;

TEST_F(LoadSoundTest, Table) {
  for (const WaveCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Put(c.name, c.image);
    // The capture starts after the file is written, so it holds only the lines of the load.
    hv::test::LogCapture log;
    const MediaPtr media = LoadSound(c.name);
    EXPECT_EQ(log.LevelLines(), c.lines);
    ASSERT_EQ(media != nullptr, c.loads);
    // Refused cases must stop here: there is no media to ask, and their `channels` of 0 is a
    // divisor below.
    if (!media) continue;
    EXPECT_EQ(media->Wave().channels, c.channels);
    EXPECT_EQ(media->Wave().sampleRate, 48000u);
    EXPECT_EQ(media->FrameCount(), c.samples.size() / c.channels);
    const std::vector<float> got = ReadAll(*media, 7);
    ASSERT_EQ(got.size(), c.samples.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Comparing bits is stricter than ==, which would take -0.0 for 0.0.
      ASSERT_EQ(std::memcmp(&got[i], &c.samples[i], sizeof(float)), 0) << "sample " << i;
    }
  }
}

TEST_F(LoadSoundTest, MissingFileIsNullWithoutALine) {
  hv::test::LogCapture log;
  EXPECT_EQ(LoadSound("absent"), nullptr);
  // A folder of that name cannot be read as a file either.
  std::filesystem::create_directories(Sounds() / "folder.wav");
  // The path exists this time, so a check for existence alone would not be enough to keep this
  // silent.
  EXPECT_EQ(LoadSound("folder"), nullptr);
  EXPECT_TRUE(log.LevelLines().empty());
}

TEST_F(LoadSoundTest, NameWithASlashReadsTheSubFolder) {
  Put("voice/Hi", testing::Wave16(1, {5, 6}));
  hv::test::LogCapture log;
  const MediaPtr media = LoadSound("voice/Hi");
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->FrameCount(), 2u);
  // The log keeps the name as it was passed, sub-folder included.
  EXPECT_EQ(log.LevelLines(), std::vector<std::string>{Recorded("voice/Hi", "0.00 s, 1 channel")});
}

TEST_F(LoadSoundTest, TheFolderIsBelowTheWorkingFolder) {
  EXPECT_EQ(SoundFolder(), std::filesystem::current_path() / "survival" / "sounds");
}

}  // namespace
}  // namespace hv::game::survival_sounds
