// Writes RIFF/WAVE images for the media tests, benchmarks and fuzz seeds.
//
// An image is "RIFF", the total length, "WAVE" and the chunks in the order
// given, so a test can put chunks in any order, repeat them, give a chunk a
// stated length other than its body's (to claim bytes that are not there) or
// leave out the pad byte after an odd body. Helpers build the bodies: "fmt "
// of any size, "smpl", "cue ", a "LIST"/"adtl" of "labl" entries, 16-bit PCM
// and IMA ADPCM in the sound banks' block layout, and that same IMA re-laid
// as a standard IMA ADPCM WAV (tag 0x11) for other decoders.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hv::test {

using Bytes = std::vector<std::uint8_t>;

struct RiffChunk {
  std::string tag;  // four characters
  Bytes body;
  std::optional<std::uint32_t> statedLength;  // written instead of the body's length
  bool pad = true;                            // a zero byte after an odd body
};

// The chunk as stored: tag, length, body and pad byte.
Bytes ChunkBytes(const RiffChunk& chunk);
// "RIFF", the length of what follows, "WAVE", then the chunks.
Bytes WriteRiffWave(const std::vector<RiffChunk>& chunks);

struct WaveFormat {
  std::uint16_t codecTag = 1;
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 48000;
  std::uint32_t bytesPerSecond = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 16;
  std::uint32_t channelMask = 0;  // bytes 20-23 when the body reaches them
  std::size_t bodySize = 16;      // may be below 16 to make a short, unusable body
};

// The "fmt " body of `bodySize` bytes: the six common fields, then, as far as
// the size reaches, the extension size (body size - 18), 16 valid bits, the
// channel mask and the PCM sub-format id; zeros after that.
Bytes FmtBody(const WaveFormat& format);
RiffChunk FmtChunk(const WaveFormat& format);
RiffChunk DataChunk(Bytes body);

// A "smpl" body of `bodySize` bytes (60 holds the header and one loop) with
// the loop count and the first loop record's start and inclusive end.
RiffChunk SmplChunk(std::uint32_t loopCount, std::uint32_t start, std::uint32_t inclusiveEnd,
                    std::size_t bodySize = 60);

struct CuePoint {
  std::uint32_t id = 0;
  std::uint32_t position = 0;
};
RiffChunk CueChunk(const std::vector<CuePoint>& cues);

// A "labl" sub-chunk: cue id, the text, and a terminating zero unless told not.
RiffChunk LablChunk(std::uint32_t cueId, const std::string& text, bool terminate = true);
// "LIST" with "adtl" and the sub-chunks.
RiffChunk AdtlList(const std::vector<RiffChunk>& subChunks);

// Little-endian 16-bit samples.
Bytes Pcm16Bytes(std::span<const std::int16_t> samples);

// One channel's 36 bytes of a banks' IMA ADPCM block: first sample, step
// index, reserved byte and 64 4-bit codes (each code's low four bits).
struct ImaChannelBlock {
  std::int16_t first = 0;
  std::uint8_t stepIndex = 0;
  std::uint8_t reserved = 0;
  std::vector<std::uint8_t> codes;  // up to 64; missing codes are 0
};
Bytes ImaChannelBytes(const ImaChannelBlock& block);
// Banks' IMA data: each block's channels one after the other.
Bytes ImaBankData(const std::vector<std::vector<ImaChannelBlock>>& blocksOfChannels);

// Whole blocks of banks' IMA data re-laid as a standard IMA ADPCM WAV image
// (tag 0x11, block align 36 x channels, 65 samples a block): the channel
// headers first, then the codes in 4-byte groups, channel after channel.
Bytes StandardImaWave(std::span<const std::uint8_t> bankData, std::uint16_t channels, std::uint32_t sampleRate);

}  // namespace hv::test
