// The RIFF/WAVE chunk walk (wave_chunks.h) and ParseWave on top of it
// (layout in media.h).
//
// Every position is a 64-bit offset checked against the image (or against the
// "adtl" list) before it is read, so no stated length can make the walk read
// outside the bytes or stand still.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "audio/banks/channel_mask.h"
#include "audio/media/media.h"
#include "audio/media/wave_chunks.h"
#include "formats/pathcode/span_read.h"

namespace hv::audio {

namespace {

constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');
constexpr std::uint32_t kSmpl = FourCC('s', 'm', 'p', 'l');
constexpr std::uint32_t kCue = FourCC('c', 'u', 'e', ' ');
constexpr std::uint32_t kList = FourCC('L', 'I', 'S', 'T');
constexpr std::uint32_t kAdtl = FourCC('a', 'd', 't', 'l');
constexpr std::uint32_t kLabl = FourCC('l', 'a', 'b', 'l');

bool Fail(std::string* error, std::string_view text) {
  if (error) *error = text;
  return false;
}

// The "labl" entries of an "adtl" list body (`list` starts after "adtl").
// A later entry for the same cue replaces an earlier one.
void ReadLabels(ByteSpan list, std::unordered_map<std::uint32_t, std::string>& labels) {
  std::uint64_t pos = 0;
  while (SpanHas(list.size(), pos, 8)) {
    const std::uint32_t tag = ReadU32LE(list.data() + pos);
    const std::uint64_t length = ReadU32LE(list.data() + pos + 4);
    const std::uint64_t body = pos + 8;
    if (!SpanHas(list.size(), body, length)) return;  // claims more than the list holds
    if (tag == kLabl && length >= 4) {
      const std::uint8_t* text = list.data() + body + 4;
      const std::uint8_t* end = std::find(text, text + (length - 4), std::uint8_t{0});
      labels[ReadU32LE(list.data() + body)] = std::string(text, end);
    }
    pos = body + length + (length & 1);
  }
}

}  // namespace

bool IsRiffWave(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 12 && ReadU32LE(bytes.data()) == kRiff && ReadU32LE(bytes.data() + 8) == kWave;
}

bool WaveChunkWalk::Next(WaveChunk& chunk) {
  const std::uint64_t total = bytes_.size();
  if (!SpanHas(total, pos_, 8)) return false;
  chunk.id = ReadU32LE(bytes_.data() + pos_);
  chunk.stated = ReadU32LE(bytes_.data() + pos_ + 4);
  chunk.body = pos_ + 8;
  chunk.present = std::min(chunk.stated, total - chunk.body);
  // Past the payload and its pad byte; beyond the end, SpanHas ends the walk.
  pos_ = chunk.body + chunk.stated + (chunk.stated & 1);
  return true;
}

WaveFormat ReadWaveFormat(std::span<const std::uint8_t> bytes, const WaveChunk& chunk) {
  WaveFormat f;
  if (chunk.present < 16) return f;
  const std::uint8_t* b = bytes.data() + chunk.body;
  f.tag = ReadU16LE(b);
  f.channels = ReadU16LE(b + 2);
  f.sampleRate = ReadU32LE(b + 4);
  f.averageBytesPerSecond = ReadU32LE(b + 8);
  f.blockAlign = ReadU16LE(b + 12);
  f.bitsPerSample = ReadU16LE(b + 14);
  if (chunk.present >= 24) f.channelMask = ReadU32LE(b + 20);
  if (chunk.present >= 26) f.subFormatTag = ReadU16LE(b + 24);
  return f;
}

bool ParseWave(std::span<const std::uint8_t> bytes, WaveInfo& out, std::string* error) {
  out = WaveInfo{};
  if (!IsRiffWave(bytes)) return Fail(error, "not a RIFF/WAVE file");

  bool haveFmt = false;
  bool haveData = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cues;  // (id, frame) in file order
  std::unordered_map<std::uint32_t, std::string> labels;

  WaveChunkWalk walk(bytes);
  for (WaveChunk chunk; walk.Next(chunk);) {
    const std::uint64_t usable = chunk.present;
    const std::uint8_t* b = bytes.data() + chunk.body;

    if (chunk.id == kFmt && usable >= 16) {
      const WaveFormat f = ReadWaveFormat(bytes, chunk);
      out.codecTag = f.tag;
      out.channels = f.channels;
      out.sampleRate = f.sampleRate;
      out.averageBytesPerSecond = f.averageBytesPerSecond;
      out.blockAlign = f.blockAlign;
      out.bitsPerSample = f.bitsPerSample;
      out.channelMask = f.channelMask;
      out.fmtOffset = chunk.body;
      out.fmtSize = usable;
      haveFmt = true;
    } else if (chunk.id == kData) {
      out.dataOffset = chunk.body;
      out.dataSize = usable;
      haveData = true;
    } else if (chunk.id == kSmpl && usable >= 36) {
      // Only the first loop record is read; it ends at byte 60.
      if (ReadU32LE(b + 28) != 0 && usable >= 60) {
        const std::uint32_t lastFrame = ReadU32LE(b + 48);
        out.hasLoop = true;
        out.loopStart = ReadU32LE(b + 44);
        // The stored end is inclusive; an end at the top of the u32 range
        // stays there rather than wrapping to 0 (MakeMedia clips it).
        out.loopEnd = lastFrame == UINT32_MAX ? UINT32_MAX : lastFrame + 1;
      }
    } else if (chunk.id == kCue && usable >= 4) {
      const std::uint32_t count = ReadU32LE(b);
      cues.clear();
      for (std::uint64_t i = 0; i < count && 24 * i + 28 <= usable; ++i) {
        cues.emplace_back(ReadU32LE(b + 4 + 24 * i), ReadU32LE(b + 24 + 24 * i));
      }
    } else if (chunk.id == kList && usable >= 4 && ReadU32LE(b) == kAdtl) {
      ReadLabels(bytes.subspan(chunk.body + 4, usable - 4), labels);
    }
  }

  if (!haveFmt || !haveData || out.channels == 0) {
    out = WaveInfo{};
    return Fail(error, "missing fmt or data chunk");
  }
  if (out.channelMask == 0) out.channelMask = ChannelMaskForCount(out.channels);

  out.markers.reserve(cues.size());
  for (const auto& [id, frame] : cues) {
    const auto label = labels.find(id);
    out.markers.push_back({id, frame, label == labels.end() ? std::string() : label->second});
  }
  std::stable_sort(out.markers.begin(), out.markers.end(),
                   [](const WaveMarker& a, const WaveMarker& b) { return a.position < b.position; });
  return true;
}

}  // namespace hv::audio
