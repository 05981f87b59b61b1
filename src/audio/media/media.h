// Sound media: one piece of audio held as shared, immutable data, and the
// pull-reader interface through which voices take float frames from it.
//
// A stored Media is a window (offset, size) onto a shared byte buffer (a whole
// sound bank, a package or a loose file read into memory) that holds a
// RIFF/WAVE image:
//
//   0   "RIFF"   u32 length (not read)   "WAVE"
//   12  chunks: 4-byte tag, u32 length, body, one pad byte after an odd body
//       "fmt "  0 u16 codec tag   2 u16 channels   4 u32 sample rate
//               8 u32 bytes/s    12 u16 block align 14 u16 bits per sample
//               20 u32 channel mask (only when the body has 24 bytes or more)
//       "data"  the coded frames
//       "smpl"  28 u32 loop count; first loop record at 36: 44 u32 start,
//               48 u32 inclusive end
//       "cue "  0 u32 count, then 24-byte records: 0 u32 id, 20 u32 frame
//       "LIST"  "adtl", then sub-chunks; "labl": u32 cue id, text
//   All numbers are little-endian; every other chunk is skipped. A chunk
//   whose stated length runs past the image is clipped and ends the walk.
//
// Codec tags read: 1 and 0xFFFE (16-bit PCM only), 2 (IMA ADPCM in the sound
// banks' block layout, see stored_readers.h) and 0xFFFF (the banks' packed
// Vorbis, see packed_vorbis.h, set up when the Media is made). Any other tag
// is refused when the Media is made. Sample
// rates above 384000 Hz or of 0 are refused too: the mixer derives a 32-bit
// resampling step from the rate.
//
// A generated Media has no bytes: it carries a reader factory, and every
// OpenReader makes a new reader from it (music tracks, synthesised sound).
//
// Makers never log: they return an empty pointer and write the reason into
// the caller's error text when one is given. A Media never changes once made,
// so any thread may read it; each reader is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hv::audio {

struct VorbisStream;

// A cue point of the image with the text of its "labl" entry.
struct WaveMarker {
  std::uint32_t cueId = 0;
  std::uint32_t position = 0;  // frame
  std::string label;           // empty when no "labl" names the cue
};

// What ParseWave learns about one image. Offsets are from the image's start.
struct WaveInfo {
  std::uint16_t codecTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t averageBytesPerSecond = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint32_t channelMask = 0;  // the file's, or the default of the channel count
  std::uint64_t fmtOffset = 0;    // body of the last usable "fmt " chunk
  std::uint64_t fmtSize = 0;      // its length, clipped to the image
  std::uint64_t dataOffset = 0;   // body of the last "data" chunk
  std::uint64_t dataSize = 0;     // its length, clipped to the image
  bool hasLoop = false;
  std::uint32_t loopStart = 0;      // first frame of the loop
  std::uint32_t loopEnd = 0;        // one past its last frame
  std::vector<WaveMarker> markers;  // sorted by position
};

// A pull reader of interleaved float frames (nominal range -1 to 1, in the
// Media's channel order). Used by one thread at a time.
class MediaReader {
 public:
  virtual ~MediaReader() = default;
  // Writes up to `frames` frames to `out` (room for frames x channels floats)
  // and returns how many it wrote; 0 means the end.
  virtual std::uint32_t Read(float* out, std::uint32_t frames) = 0;
  // Moves the read position; true when reading can continue from there.
  virtual bool Seek(std::uint64_t frame) = 0;
  // The frame that the next Read delivers first.
  virtual std::uint64_t Position() const = 0;
};

using MediaReaderFactory = std::function<std::unique_ptr<MediaReader>()>;
using MediaStorage = std::shared_ptr<const std::vector<std::uint8_t>>;

class Media {
 public:
  ~Media();

  // The media id given by the maker (0 for generated media and whole files).
  std::uint32_t Id() const { return id_; }
  const WaveInfo& Wave() const { return wave_; }
  // Frames in the whole sound; one frame holds a sample of every channel.
  std::uint64_t FrameCount() const { return frameCount_; }
  bool IsGenerated() const { return static_cast<bool>(factory_); }
  // The packed-Vorbis stream of a codec tag 0xFFFF media; null otherwise.
  const VorbisStream* Vorbis() const { return vorbis_.get(); }

  // The image's bytes inside the storage; empty for generated media.
  std::span<const std::uint8_t> Bytes() const;

  // A new reader at frame 0, or null when none can be opened. The reader
  // reads this Media's bytes in place: keep the Media alive while it lives.
  std::unique_ptr<MediaReader> OpenReader() const;

  // Every frame decoded into interleaved floats, or the first `maxFrames`
  // of them; empty for generated media and when no reader can be opened.
  std::vector<float> DecodeAll(std::uint64_t maxFrames = std::numeric_limits<std::uint64_t>::max()) const;

 private:
  friend std::shared_ptr<const Media> MakeMedia(std::uint32_t, MediaStorage, std::uint64_t, std::uint64_t,
                                                std::string*);
  friend std::shared_ptr<const Media> MakeGeneratedMedia(std::uint32_t, std::uint32_t, std::uint64_t,
                                                         MediaReaderFactory, std::uint32_t);
  Media();

  std::uint32_t id_ = 0;
  MediaStorage storage_;
  std::uint64_t offset_ = 0;
  std::uint64_t size_ = 0;
  WaveInfo wave_;
  std::uint64_t frameCount_ = 0;
  MediaReaderFactory factory_;
  std::unique_ptr<VorbisStream> vorbis_;
};

// Highest sample rate a Media may have.
constexpr std::uint32_t kMaxMediaSampleRate = 384000;

// Reads a RIFF/WAVE image. On failure `out` is reset and the reason goes to
// `error` when given: "not a RIFF/WAVE file" or "missing fmt or data chunk".
bool ParseWave(std::span<const std::uint8_t> bytes, WaveInfo& out, std::string* error);

// Makes a Media over bytes [offset, offset + size) of the storage, which it
// keeps on success. Empty on failure, with the reason in `error` when given.
std::shared_ptr<const Media> MakeMedia(std::uint32_t id, MediaStorage storage, std::uint64_t offset, std::uint64_t size,
                                       std::string* error);

// Makes a Media whose readers come from `factory`: codec tag 1, 16 bits, the
// given mask or, for 0, the default mask of the channel count. Empty when
// channels is 0 or above 65535, the rate is 0 or above kMaxMediaSampleRate,
// or the factory is empty. Callers that stream without a known end give a
// frame count of 2^40.
std::shared_ptr<const Media> MakeGeneratedMedia(std::uint32_t channels, std::uint32_t sampleRate,
                                                std::uint64_t frameCount, MediaReaderFactory factory,
                                                std::uint32_t channelMask);

}  // namespace hv::audio
