// Ogg Vorbis decoding from memory, over files that our writer encodes with
// libvorbisenc, checked against sox's own decode of the same files.
#include "audio/media/ogg_decode.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/audio/ogg_writer.h"
#include "support/common/scratch.h"

namespace hv::audio {
namespace {

using test::OggSine;

// Absolute path to the reference tool. The two tests that use it first assert that it exists, so a
// machine without sox fails with an install hint, not a puzzling exit code.
constexpr const char* kSox = "/usr/bin/sox";

// The 99 defaults match no channel count or rate used below, so a count or rate that the decoder
// never wrote shows up in the checks.
struct Decoded {
  bool ok = false;
  std::vector<std::int16_t> samples;
  std::uint32_t channels = 99;
  std::uint32_t rate = 99;
};

// Five stale samples go in on purpose. A decoder that appended would return five too many, and one
// that returned early without clearing would fail ExpectNothing.
Decoded Decode(const std::vector<std::uint8_t>& file, float seconds) {
  Decoded d;
  d.samples.assign(5, 7);  // emptied by the call
  d.ok = DecodeOggToPcm16(file, d.samples, d.channels, d.rate, seconds);
  return d;
}

// Failure means more than a false return: all three outputs must also be reset, whatever they held
// before the call.
void ExpectNothing(const Decoded& d) {
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(d.samples.empty());
  EXPECT_EQ(d.channels, 0u);
  EXPECT_EQ(d.rate, 0u);
}

test::RunResult RunSox(const test::ScratchDir& dir, const std::vector<std::string>& args) {
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = kSox;
  return test::RunProgram(args, options);
}

// Pairs bytes low byte first, so 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes 65535, which the
// cast turns into -1. An odd last byte is dropped by the division.
std::vector<std::int16_t> ReadRaw16(const std::filesystem::path& path) {
  const std::vector<unsigned char> raw = test::ReadFileBytes(path);
  std::vector<std::int16_t> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
  return out;
}

// The inverse of ReadRaw16: -2 is written as 0xFE 0xFF. The masks keep one byte of the
// sign-extended int.
void WriteRaw16(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
  std::vector<unsigned char> raw(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    raw[2 * i] = static_cast<unsigned char>(samples[i] & 0xFF);
    raw[2 * i + 1] = static_cast<unsigned char>((samples[i] >> 8) & 0xFF);
  }
  test::WriteFileBytes(path, raw);
}

// Here frames counts samples per channel, so the expected vector size is frames times channels:
// 72000 stereo frames are 144000 samples.
struct LimitCase {
  int channels;
  long rate;
  double fileSeconds;
  float limit;
  std::uint64_t frames;
};

// A fractional frame count rounds up, which is why the 0.001 case expects 49 and not 48. Zero,
// negative, infinite and NaN limits all mean the whole file, and the largest float must not
// overflow the conversion to a frame count.
TEST(OggDecode, LimitInSeconds) {
  const LimitCase cases[] = {
      {1, 44100, 1.0, 0.5f, 22050},
      {2, 48000, 2.0, 1.5f, 72000},
      // 48000 x 0.001 in single precision lies just above 48.
      {2, 48000, 1.0, 0.001f, 49},
      {1, 44100, 0.25, 0.5f, 11025},  // the file is shorter than the limit
      {1, 44100, 0.25, 0.0f, 11025},
      {1, 44100, 0.25, -1.0f, 11025},
      {1, 44100, 0.25, std::numeric_limits<float>::infinity(), 11025},
      {1, 44100, 0.25, std::numeric_limits<float>::quiet_NaN(), 11025},
      {1, 44100, 0.25, std::numeric_limits<float>::max(), 11025},
  };
  for (const LimitCase& c : cases) {
    OggSine sine;
    sine.channels = c.channels;
    sine.sampleRate = c.rate;
    sine.frames = static_cast<std::uint64_t>(c.fileSeconds * static_cast<double>(c.rate));
    const Decoded d = Decode(test::EncodeOggSine(sine), c.limit);
    ASSERT_TRUE(d.ok) << c.limit;
    EXPECT_EQ(d.channels, static_cast<std::uint32_t>(c.channels));
    EXPECT_EQ(d.rate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(d.samples.size(), c.frames * c.channels)
        << c.channels << " channels at " << c.rate << ", limit " << c.limit;
  }
}

TEST(OggDecode, AgreesWithSox) {
  ASSERT_TRUE(std::filesystem::exists(kSox)) << "sox is missing: run scripts/install-deps.sh";
  OggSine sine;
  sine.channels = 2;
  sine.sampleRate = 44100;
  sine.frames = 30000;
  sine.frequency = 440.0;
  const std::vector<std::uint8_t> file = test::EncodeOggSine(sine);
  const Decoded d = Decode(file, 0.0f);
  ASSERT_TRUE(d.ok);

  test::ScratchDir dir;
  test::WriteFileBytes(dir / "in.ogg", file);
  // Raw output has no header, so the samples start at byte 0 of the file. Encoding and width are
  // spelled out to match what ReadRaw16 expects.
  const test::RunResult r = RunSox(dir, {"-V1", (dir / "in.ogg").string(), "-t", "raw", "-e", "signed-integer", "-b",
                                         "16", (dir / "ref.raw").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::int16_t> ref = ReadRaw16(dir / "ref.raw");
  ASSERT_EQ(d.samples.size(), ref.size());
  // The size check above keeps both indexes in range. The subtraction is done in int, so it cannot
  // wrap, and a difference of one step is allowed because the two decoders may round differently.
  for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_LE(std::abs(d.samples[i] - ref[i]), 1) << "sample " << i;
}

TEST(OggDecode, SoxFindsTheEncodedFrequency) {
  ASSERT_TRUE(std::filesystem::exists(kSox)) << "sox is missing: run scripts/install-deps.sh";
  OggSine sine;
  sine.sampleRate = 44100;
  sine.frames = 44100;
  sine.frequency = 440.0;
  const Decoded d = Decode(test::EncodeOggSine(sine), 0.0f);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.samples.size(), 44100u);

  test::ScratchDir dir;
  WriteRaw16(dir / "ours.raw", d.samples);
  // Headerless input needs its rate, encoding, width and channel count on the command line. With
  // -n no audio is written, and the stat effect prints its report to stderr, hence the search in
  // r.err.
  const test::RunResult r = RunSox(dir, {"-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "1",
                                         (dir / "ours.raw").string(), "-n", "stat"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The run of three spaces is part of sox's label and must match exactly. strtod then skips the
  // padding before the number and stops at the line end.
  const std::string key = "Rough   frequency:";
  const std::size_t at = r.err.find(key);
  ASSERT_NE(at, std::string::npos) << r.err;
  const double frequency = std::strtod(r.err.c_str() + at + key.size(), nullptr);
  EXPECT_NEAR(frequency, 440.0, 5.0) << r.err;
}

TEST(OggDecode, ChainedFileGivesItsFirstLinkOnly) {
  OggSine first;
  first.frames = 20000;
  // Links of a chained Ogg file are told apart by serial number, so the two streams need different
  // ones. Rate and channels stay equal, so a decoder that ran on into the second link would give
  // 29000 frames instead of 20000.
  first.serial = 1;
  OggSine second = first;
  second.frames = 9000;
  second.frequency = 1000.0;
  second.serial = 2;
  const std::vector<std::uint8_t> a = test::EncodeOggSine(first);
  std::vector<std::uint8_t> chained = a;
  const std::vector<std::uint8_t> b = test::EncodeOggSine(second);
  chained.insert(chained.end(), b.begin(), b.end());

  const Decoded alone = Decode(a, 0.0f);
  const Decoded both = Decode(chained, 0.0f);
  ASSERT_TRUE(alone.ok);
  ASSERT_TRUE(both.ok);
  EXPECT_EQ(alone.samples.size(), 20000u);
  EXPECT_EQ(both.samples, alone.samples);
}

TEST(OggDecode, RefusesWhatItCannotDecode) {
  ExpectNothing(Decode({}, 0.0f));
  // 0x4F is the letter O, the first byte of the Ogg page marker "OggS", so every position looks
  // like a possible start but no page is ever found.
  ExpectNothing(Decode(std::vector<std::uint8_t>(5000, 0x4F), 0.0f));
  std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  ExpectNothing(Decode(riff, 0.0f));
  // A cut-off header.
  const std::vector<std::uint8_t> file = test::EncodeOggSine(OggSine{});
  // The first Ogg page takes 58 bytes: 28 of page header and 30 of Vorbis identification header.
  // Forty bytes therefore end inside the identification header.
  ExpectNothing(Decode(std::vector<std::uint8_t>(file.begin(), file.begin() + 40), 0.0f));

  // Both sides of the channel limit: 17 is refused and 16 decodes in full.
  OggSine many;
  many.channels = 17;
  many.frames = 4000;
  ExpectNothing(Decode(test::EncodeOggSine(many), 0.0f));
  many.channels = 16;
  const Decoded sixteen = Decode(test::EncodeOggSine(many), 0.0f);
  EXPECT_TRUE(sixteen.ok);
  EXPECT_EQ(sixteen.channels, 16u);
  EXPECT_EQ(sixteen.samples.size(), 16u * 4000);
}

// 2^31 bytes is one more than a signed 32-bit size can hold. The outputs start non-zero so that
// the checks show they were reset.
TEST(OggDecode, SpanOfTwoGigabytesIsNotOpened) {
  // Address space only: the pages are never touched, so none are made.
  const std::size_t size = std::size_t{1} << 31;
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  std::vector<std::int16_t> samples(3, 1);
  std::uint32_t channels = 5, rate = 5;
  // PROT_NONE: any read of these bytes would crash the test.
  EXPECT_FALSE(DecodeOggToPcm16(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), size), samples,
                                channels, rate, 0.0f));
  EXPECT_TRUE(samples.empty());
  EXPECT_EQ(channels, 0u);
  EXPECT_EQ(rate, 0u);
  munmap(p, size);
}

TEST(OggDecode, TruncatedStreamKeepsWhatDecoded) {
  // Long enough for several audio pages.
  OggSine sine;
  sine.frames = 441000;
  sine.quality = 1.0f;
  const std::vector<std::uint8_t> file = test::EncodeOggSine(sine);
  // The cut falls at a byte count, not at a page boundary, so the last page is normally
  // incomplete. The decode still succeeds with fewer frames.
  const std::vector<std::uint8_t> part(file.begin(), file.begin() + file.size() * 3 / 4);
  const Decoded d = Decode(part, 0.0f);
  ASSERT_TRUE(d.ok);
  EXPECT_GT(d.samples.size(), 0u);
  EXPECT_LT(d.samples.size(), 441000u);
  const Decoded whole = Decode(file, 0.0f);
  // What was decoded must be an exact prefix of the full decode: the cut may shorten the result
  // but not alter samples before it.
  EXPECT_EQ(d.samples, std::vector<std::int16_t>(whole.samples.begin(), whole.samples.begin() + d.samples.size()));
}

}  // namespace
}  // namespace hv::audio
