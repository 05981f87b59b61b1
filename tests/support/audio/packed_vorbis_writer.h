// Writes the sound banks' packed Vorbis for the tests, benchmarks and fuzz
// seeds, from what libvorbisenc made (ogg_writer.h).
//
// The packer reads the encoder's standard setup header and writes the packed
// one, every codebook going into a codebook library of ours by its packed
// form (identical codebooks share an id); it strips the packet-type bit of
// every audio packet and the two window bits after a long-window mode
// number. Bits are read and written with libogg's own bit packer, not with
// the reader's. It refuses what the packed form cannot hold: lookup type 2,
// floor type 0, floors without partitions, more than 15 dimensions, 16384
// entries or more, and more than 1024 codebooks in a library.
//
// The image is RIFF/WAVE with a 66-byte "fmt " body (tag 0xFFFF, sample count
// at 24, setup and first audio packet offsets at 40 and 44, block exponents
// at 64 and 65) and a "data" body of u16-length packets.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/audio/ogg_writer.h"
#include "support/audio/riff_writer.h"

namespace hv::test {

// Packed codebooks collected into one library in the reader's layout: the
// codebooks, then a table of u32 offsets whose last entry is the table's
// own offset.
class CodebookLibraryWriter {
 public:
  // The id of `packed` (a new one unless the same bytes are there already).
  std::uint32_t Add(const Bytes& packed);
  Bytes Library() const;
  std::size_t Count() const { return books_.size(); }

 private:
  std::vector<Bytes> books_;
};

// Packs one standard codebook read from `setup` at bit `bitOffset` (its sync
// pattern); returns the packed bytes and moves the offset past it.
Bytes PackCodebook(const Bytes& setup, std::uint64_t& bitOffset);

struct PackedVorbis {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint8_t shortExponent = 0;
  std::uint8_t longExponent = 0;
  std::vector<bool> modeLong;  // per mode of the setup
  Bytes setup;                 // the packed setup header
  std::vector<Bytes> packets;  // the audio packets, packed when the exponents differ
};

// Packs the headers and audio packets of `encoding`; codebooks go into
// `library`. Throws on anything the packed form cannot hold.
PackedVorbis PackVorbis(const VorbisEncoding& encoding, CodebookLibraryWriter& library);

// The fields of a packed-Vorbis "fmt " body.
struct PackedVorbisFormat {
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 48000;
  std::uint32_t bytesPerSecond = 16000;
  std::uint32_t sampleCount = 0;
  std::uint32_t setupOffset = 0;             // zero bytes put before the setup packet
  std::optional<std::uint32_t> audioOffset;  // default: right after the setup packet
  std::uint8_t shortExponent = 8;
  std::uint8_t longExponent = 11;
  std::size_t bodySize = 66;
};

Bytes PackedVorbisFmtBody(const PackedVorbisFormat& format);
// The data body: `setupOffset` zero bytes, the setup packet, the packets.
Bytes PackedVorbisData(std::uint32_t setupOffset, const Bytes& setup, const std::vector<Bytes>& packets);
Bytes PackedVorbisImage(const PackedVorbisFormat& format, const Bytes& setup, const std::vector<Bytes>& packets);

// The format that describes `packed` with `sampleCount` frames.
PackedVorbisFormat FormatOf(const PackedVorbis& packed, std::uint32_t sampleCount);

// A sine encoded, packed and written out, with the encoder's Ogg file kept.
struct PackedSine {
  VorbisEncoding encoding;
  PackedVorbis packed;
  Bytes image;
};
PackedSine MakePackedSine(const OggSine& sine, CodebookLibraryWriter& library);

// Short sines of 1, 2 and 6 channels at 48000 Hz with onsets, packed into
// one library: the fuzz target's library and seeds are made from these.
std::vector<PackedSine> SmallPackedSines(CodebookLibraryWriter& library);

}  // namespace hv::test
