/*
 * Builds RIFF/WAVE images by appending little-endian fields to byte vectors. The body builders
 * return a chunk or raw bytes, ChunkBytes turns a chunk into its stored form, and WriteRiffWave
 * joins the stored chunks and fills in the total length last. AdtlList stores its sub-chunks
 * through the same ChunkBytes, so stated lengths and the pad rule work inside a list too. The IMA
 * functions build the banks' block layout and interleave it anew for a standard WAV.
 */
#include "support/audio/riff_writer.h"

#include <algorithm>
#include <stdexcept>

namespace hv::test {

namespace {

// Bits above the low 16 are dropped, which lets callers pass wider values.
void PutU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(Bytes& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

void PutTag(Bytes& out, const std::string& tag) {
  if (tag.size() != 4) throw std::invalid_argument("a chunk tag has four characters: " + tag);
  out.insert(out.end(), tag.begin(), tag.end());
}

// Overwrites in place and never grows the vector, so the four bytes at `at` must exist already.
void SetU32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00AA00389B71.
constexpr std::uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

Bytes ChunkBytes(const RiffChunk& chunk) {
  Bytes out;
  PutTag(out, chunk.tag);
  PutU32(out, chunk.statedLength.value_or(static_cast<std::uint32_t>(chunk.body.size())));
  out.insert(out.end(), chunk.body.begin(), chunk.body.end());
  // The pad byte depends on the real body size and is not counted in the length field: a 5-byte
  // body is stored as 8 + 5 + 1 = 14 bytes.
  if (chunk.pad && chunk.body.size() % 2 == 1) out.push_back(0);
  return out;
}

Bytes WriteRiffWave(const std::vector<RiffChunk>& chunks) {
  Bytes out;
  PutTag(out, "RIFF");
  PutU32(out, 0);
  PutTag(out, "WAVE");
  for (const RiffChunk& c : chunks) {
    const Bytes b = ChunkBytes(c);
    out.insert(out.end(), b.begin(), b.end());
  }
  // Known only now that every chunk is in. The tag and the length field itself do not count: a
  // lone 16-byte "fmt " chunk makes a 36-byte image with 28 stored here.
  SetU32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

Bytes FmtBody(const WaveFormat& f) {
  Bytes out;
  PutU16(out, f.codecTag);
  PutU16(out, f.channels);
  PutU32(out, f.sampleRate);
  PutU32(out, f.bytesPerSecond);
  PutU16(out, f.blockAlign);
  PutU16(out, f.bitsPerSample);
  // A 40-byte body stores 22. Below 18 the subtraction would wrap, so 0 is written, and the resize
  // at the end cuts the field off wholly or in part.
  PutU16(out, f.bodySize >= 18 ? static_cast<std::uint32_t>(f.bodySize - 18) : 0);
  PutU16(out, 16);
  PutU32(out, f.channelMask);
  out.insert(out.end(), std::begin(kPcmSubFormat), std::end(kPcmSubFormat));
  // The fields above always come to 40 bytes; 16 keeps the six common ones, 20 ends after the
  // valid bits, and anything past 40 is zeros.
  out.resize(f.bodySize, 0);
  return out;
}

RiffChunk FmtChunk(const WaveFormat& format) { return {"fmt ", FmtBody(format)}; }

RiffChunk DataChunk(Bytes body) { return {"data", std::move(body)}; }

RiffChunk SmplChunk(std::uint32_t loopCount, std::uint32_t start, std::uint32_t inclusiveEnd, std::size_t bodySize) {
  Bytes out(36, 0);
  // One loop record follows whatever the count says, so a count of 2 with the default 60 bytes
  // claims a record that the body does not hold.
  SetU32(out, 28, loopCount);
  PutU32(out, 1);  // cue id of the loop
  PutU32(out, 0);  // loop type: forward
  PutU32(out, start);
  PutU32(out, inclusiveEnd);
  PutU32(out, 0);  // fraction
  PutU32(out, 0);  // play count: endless
  out.resize(bodySize, 0);
  return {"smpl", std::move(out)};
}

// Each cue takes 24 bytes after the 4-byte count, so two cues give a 52-byte body.
RiffChunk CueChunk(const std::vector<CuePoint>& cues) {
  Bytes out;
  PutU32(out, static_cast<std::uint32_t>(cues.size()));
  for (const CuePoint& c : cues) {
    PutU32(out, c.id);
    PutU32(out, c.position);  // play order position
    PutTag(out, "data");
    PutU32(out, 0);           // chunk start
    PutU32(out, 0);           // block start
    PutU32(out, c.position);  // sample offset
  }
  return {"cue ", std::move(out)};
}

RiffChunk LablChunk(std::uint32_t cueId, const std::string& text, bool terminate) {
  Bytes out;
  PutU32(out, cueId);
  out.insert(out.end(), text.begin(), text.end());
  if (terminate) out.push_back(0);
  return {"labl", std::move(out)};
}

RiffChunk AdtlList(const std::vector<RiffChunk>& subChunks) {
  Bytes out;
  PutTag(out, "adtl");
  for (const RiffChunk& c : subChunks) {
    const Bytes b = ChunkBytes(c);
    out.insert(out.end(), b.begin(), b.end());
  }
  return {"LIST", std::move(out)};
}

Bytes Pcm16Bytes(std::span<const std::int16_t> samples) {
  Bytes out;
  out.reserve(samples.size() * 2);
  for (const std::int16_t s : samples) PutU16(out, static_cast<std::uint16_t>(s));
  return out;
}

Bytes ImaChannelBytes(const ImaChannelBlock& block) {
  // 64 codes fill the 32 bytes after the 4-byte header; one more would be written past the 36
  // bytes.
  if (block.codes.size() > 64) throw std::invalid_argument("a channel block holds 64 codes");
  Bytes out;
  PutU16(out, static_cast<std::uint16_t>(block.first));
  out.push_back(block.stepIndex);
  out.push_back(block.reserved);
  out.resize(36, 0);
  for (std::size_t k = 0; k < block.codes.size(); ++k) {
    const std::uint8_t code = block.codes[k] & 0xF;
    // The earlier code of a pair goes into the low half: codes 3 and 10 make the byte 0xA3.
    out[4 + k / 2] |= static_cast<std::uint8_t>(k % 2 ? code << 4 : code);
  }
  return out;
}

Bytes ImaBankData(const std::vector<std::vector<ImaChannelBlock>>& blocksOfChannels) {
  Bytes out;
  for (const auto& block : blocksOfChannels) {
    for (const ImaChannelBlock& channel : block) {
      const Bytes b = ImaChannelBytes(channel);
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

Bytes StandardImaWave(std::span<const std::uint8_t> bankData, std::uint16_t channels, std::uint32_t sampleRate) {
  const std::size_t blockBytes = 36u * channels;
  Bytes data;
  // Bytes after the last whole block are left out.
  for (std::size_t start = 0; start + blockBytes <= bankData.size(); start += blockBytes) {
    const std::uint8_t* block = bankData.data() + start;
    for (std::size_t c = 0; c < channels; ++c) data.insert(data.end(), block + 36 * c, block + 36 * c + 4);
    for (std::size_t group = 0; group < 8; ++group) {
      for (std::size_t c = 0; c < channels; ++c) {
        // Each group is 4 bytes, or 8 codes, of one channel. In a stereo block, group 1 of channel
        // 1 is read from 36 + 4 + 4 = 44.
        const std::uint8_t* codes = block + 36 * c + 4 + 4 * group;
        data.insert(data.end(), codes, codes + 4);
      }
    }
  }
  WaveFormat f;
  f.codecTag = 0x11;
  f.channels = channels;
  f.sampleRate = sampleRate;
  f.blockAlign = static_cast<std::uint16_t>(blockBytes);
  // The product is taken in 64 bits so that it cannot overflow before the division; 48000 Hz mono
  // gives 48000 * 36 / 65 = 26584.
  f.bytesPerSecond = static_cast<std::uint32_t>(std::uint64_t{sampleRate} * blockBytes / 65);
  f.bitsPerSample = 4;
  f.bodySize = 20;
  Bytes fmt = FmtBody(f);
  fmt[16] = 2;  // extension size
  fmt[17] = 0;
  // Replaces the 16 valid bits that FmtBody put at this place.
  fmt[18] = 65;  // samples per block
  fmt[19] = 0;
  return WriteRiffWave({{"fmt ", std::move(fmt)}, DataChunk(std::move(data))});
}

}  // namespace hv::test
