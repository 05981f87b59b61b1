/*
 * Turns the three headers and audio packets of a standard Vorbis encoding into a packed form and
 * wraps that in a RIFF/WAVE image. PackVorbis walks the setup header bit by bit, narrowing or
 * dropping fields; the position of each read depends on the values before it, so the order of
 * calls is the format itself. PackCodebook repacks each codebook, and the setup keeps only its id
 * in a CodebookLibraryWriter, which several streams can share. An image can thus be decoded only
 * with a library written out after that stream was packed.
 */
#include "support/audio/packed_vorbis_writer.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace hv::test {

namespace {

constexpr std::uint32_t kMaxLibraryBooks = 1024;  // ids are 10 bits

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("packed Vorbis writer: " + what);
}

// The bit length of v: 0 gives 0, 1 gives 1, 7 gives 3 and 8 gives 4.
int BitsFor(std::uint32_t v) { return static_cast<int>(std::bit_width(v)); }

// Largest r with r^dimensions not above entries, counted up plainly.
std::uint32_t QuantValues(std::uint32_t entries, std::uint32_t dimensions) {
  // With 81 entries in 4 dimensions the result is 3, since 3^4 = 81 still fits and 4^4 = 256 does
  // not. Stopping the product once it passes entries keeps it within 64 bits.
  std::uint32_t r = 0;
  for (;;) {
    std::uint64_t p = 1;
    for (std::uint32_t d = 0; d < dimensions && p <= entries; ++d) p *= r + 1;
    if (p > entries) return r;
    ++r;
  }
}

// libogg's bit reader over a byte vector, failing loudly at the end.
class Reader {
 public:
  // Keeps a pointer into the vector, not a copy, so the bytes must outlive the reader and stay
  // unchanged. The cast only suits libogg's signature; reading does not write to them.
  explicit Reader(const Bytes& bytes) {
    oggpack_readinit(&buffer_, const_cast<unsigned char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  std::uint32_t Read(int bits) {
    // Some widths come out as 0, such as the mode number of a stream with one mode; such a field
    // takes no bits and reads as 0.
    if (bits == 0) return 0;
    const long v = oggpack_read(&buffer_, bits);
    // oggpack_read returns -1 past the end, which becomes an exception here.
    Require(v >= 0, "standard header ends early");
    return static_cast<std::uint32_t>(v);
  }
  // Takes an absolute bit position, while oggpack_adv wants a distance, hence the subtraction.
  void SkipTo(std::uint64_t bit) {
    oggpack_adv(&buffer_, static_cast<int>(bit - static_cast<std::uint64_t>(oggpack_bits(&buffer_))));
  }
  std::uint64_t Bits() { return static_cast<std::uint64_t>(oggpack_bits(&buffer_)); }

 private:
  oggpack_buffer buffer_;
};

// Owns the buffer that libogg allocates; copying is off because two copies would free the same
// memory.
class Writer {
 public:
  Writer() { oggpack_writeinit(&buffer_); }
  ~Writer() { oggpack_writeclear(&buffer_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  void Write(std::uint32_t value, int bits) {
    if (bits > 0) oggpack_write(&buffer_, value, bits);
  }
  std::uint64_t Bits() { return static_cast<std::uint64_t>(oggpack_bits(&buffer_)); }
  // The bytes that hold every bit written.
  Bytes Take() { return Bytes(oggpack_get_buffer(&buffer_), oggpack_get_buffer(&buffer_) + oggpack_bytes(&buffer_)); }

 private:
  oggpack_buffer buffer_;
};

// Reads a standard field and writes it in the packed width.
std::uint32_t Copy(Reader& in, Writer& out, int standardBits, int packedBits) {
  const std::uint32_t v = in.Read(standardBits);
  // A value that does not fit throws instead of losing its high bits: 15 passes into 4 bits, 16
  // does not. A width of 32 skips the test, as it holds whatever was read.
  Require(packedBits >= 32 || v < (std::uint64_t{1} << packedBits), "field too wide for the packed form");
  out.Write(v, packedBits);
  return v;
}
std::uint32_t Copy(Reader& in, Writer& out, int bits) { return Copy(in, out, bits, bits); }

}  // namespace

// An id is the book's position in the list. Books are only appended, so ids already written into
// setups stay valid, and an identical book gets its old id back, even when the library is full.
std::uint32_t CodebookLibraryWriter::Add(const Bytes& packed) {
  const auto found = std::find(books_.begin(), books_.end(), packed);
  if (found != books_.end()) return static_cast<std::uint32_t>(found - books_.begin());
  Require(books_.size() < kMaxLibraryBooks, "more than 1024 codebooks in the library");
  books_.push_back(packed);
  return static_cast<std::uint32_t>(books_.size() - 1);
}

// The books lie end to end, followed by one little-endian 32-bit offset per book and a last one
// that is the end of the books. Books of 5 and 7 bytes give the offsets 0, 5 and 12, so a book's
// size is the difference of two neighbours and the table starts at the last offset.
Bytes CodebookLibraryWriter::Library() const {
  Bytes out;
  std::vector<std::uint32_t> offsets;
  for (const Bytes& b : books_) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), b.begin(), b.end());
  }
  offsets.push_back(static_cast<std::uint32_t>(out.size()));
  for (const std::uint32_t o : offsets) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(o >> (8 * i)));
  }
  return out;
}

// bitOffset is where the codebook starts in the setup packet and, on return, the bit just after
// it.
Bytes PackCodebook(const Bytes& setup, std::uint64_t& bitOffset) {
  Reader in(setup);
  in.SkipTo(bitOffset);
  Writer out;
  Require(in.Read(24) == 0x564342, "codebook sync pattern");
  const std::uint32_t dimensions = Copy(in, out, 16, 4);
  const std::uint32_t entries = Copy(in, out, 24, 14);
  const std::uint32_t ordered = Copy(in, out, 1);
  if (ordered) {
    Copy(in, out, 5);
    for (std::uint32_t current = 0; current < entries;) {
      // The width of each run count shrinks with the entries left: of 8 entries the first count
      // takes 4 bits, and after a run of 5 the next takes 2.
      const int n = BitsFor(entries - current);
      current += Copy(in, out, n);
    }
  } else {
    // Held back rather than copied at once: the packed form puts the width of the lengths before
    // this flag, and the width is known only when all lengths are read.
    const std::uint32_t sparse = in.Read(1);
    std::vector<int> lengths(entries, -1);  // length - 1, or -1 for an unused entry
    int widest = 0;
    for (auto& length : lengths) {
      if (sparse && !in.Read(1)) continue;
      length = static_cast<int>(in.Read(5));
      widest = std::max(widest, length);
    }
    // If every length is 1, widest is 0 and would need no bits, so the width is at least 1. A
    // widest of 9 gives 4 bits, and the largest, 31, gives 5, which fits the 3-bit field.
    const int width = std::max(1, BitsFor(static_cast<std::uint32_t>(widest)));
    out.Write(static_cast<std::uint32_t>(width), 3);
    out.Write(sparse, 1);
    for (const int length : lengths) {
      if (sparse) out.Write(length >= 0 ? 1 : 0, 1);
      if (length >= 0) out.Write(static_cast<std::uint32_t>(length), width);
    }
  }
  const std::uint32_t lookup = in.Read(4);
  Require(lookup <= 1, "lookup type " + std::to_string(lookup) + " has no packed form");
  out.Write(lookup, 1);
  if (lookup == 1) {
    Copy(in, out, 32);
    Copy(in, out, 32);
    const int valueBits = static_cast<int>(Copy(in, out, 4)) + 1;
    Copy(in, out, 1);
    const std::uint32_t values = QuantValues(entries, dimensions);
    for (std::uint32_t i = 0; i < values; ++i) Copy(in, out, valueBits);
  }
  bitOffset = in.Bits();
  // At least one bit is left unread at the end: floor(bits / 8) + 1 bytes.
  const std::uint64_t size = out.Bits() / 8 + 1;
  Bytes packed = out.Take();
  // Only a book that ends on a byte boundary grows here: 16 bits fill 2 bytes and get a third,
  // zero one, while 17 bits take 3 bytes already.
  packed.resize(size, 0);
  return packed;
}

PackedVorbis PackVorbis(const VorbisEncoding& encoding, CodebookLibraryWriter& library) {
  PackedVorbis packed;
  const Bytes& id = encoding.identification;
  Require(id.size() >= 30 && id[0] == 1, "identification header");
  packed.channels = id[11];
  packed.sampleRate =
      static_cast<std::uint32_t>(id[12] | (id[13] << 8) | (id[14] << 16)) | (static_cast<std::uint32_t>(id[15]) << 24);
  // The exponents are powers of two: 0xB8 means short blocks of 256 samples and long ones of 2048.
  packed.shortExponent = id[28] & 0xF;
  packed.longExponent = id[28] >> 4;
  // The width of a channel number in the coupling steps: 0 bits for mono, 1 for stereo, 3 for six
  // channels.
  const int channelBits = BitsFor(packed.channels - 1u);

  Reader in(encoding.setup);
  Writer out;
  Require(in.Read(8) == 5, "setup packet type");
  for (int i = 0; i < 6; ++i) in.Read(8);  // "vorbis"

  const std::uint32_t books = Copy(in, out, 8) + 1;
  for (std::uint32_t b = 0; b < books; ++b) {
    // PackCodebook reads the same packet with a reader of its own, so this one must be moved past
    // the book afterwards.
    std::uint64_t at = in.Bits();
    const Bytes book = PackCodebook(encoding.setup, at);
    in.SkipTo(at);
    out.Write(library.Add(book), 10);
  }
  const std::uint32_t transforms = in.Read(6) + 1;
  for (std::uint32_t t = 0; t < transforms; ++t) Require(in.Read(16) == 0, "time domain transform");
  Require(transforms == 1, "one time domain transform");

  const std::uint32_t floors = Copy(in, out, 6) + 1;
  for (std::uint32_t f = 0; f < floors; ++f) {
    Require(in.Read(16) == 1, "floor type 0 has no packed form");
    const std::uint32_t partitions = Copy(in, out, 5);
    // A floor without partitions (libvorbisenc's LFE floor of 5.1) has no
    // class records, in the packed form as in the standard one.
    std::vector<std::uint32_t> classes(partitions);
    std::uint32_t classCount = 0;
    // Class records exist up to the highest class used, so partitions of classes 0, 2 and 1 need
    // three.
    for (auto& c : classes) classCount = std::max(classCount, (c = Copy(in, out, 4)) + 1);
    std::vector<std::uint32_t> dims(classCount);
    for (std::uint32_t c = 0; c < classCount; ++c) {
      dims[c] = Copy(in, out, 3) + 1;
      const std::uint32_t sub = Copy(in, out, 2);
      if (sub > 0) Copy(in, out, 8);
      for (std::uint32_t k = 0; k < (1u << sub); ++k) Copy(in, out, 8);
    }
    Copy(in, out, 2);
    const int rangeBits = static_cast<int>(Copy(in, out, 4));
    for (const std::uint32_t c : classes) {
      for (std::uint32_t d = 0; d < dims[c]; ++d) Copy(in, out, rangeBits);
    }
  }

  const std::uint32_t residues = Copy(in, out, 6) + 1;
  for (std::uint32_t r = 0; r < residues; ++r) {
    Copy(in, out, 16, 2);
    Copy(in, out, 24);
    Copy(in, out, 24);
    Copy(in, out, 24);
    const std::uint32_t classifications = Copy(in, out, 6) + 1;
    Copy(in, out, 8);
    std::vector<std::uint32_t> cascade(classifications);
    for (auto& c : cascade) {
      const std::uint32_t low = Copy(in, out, 3);
      // One bit for each of eight passes: low 5 and high 2 make 21, binary 10101, so books follow
      // for passes 0, 2 and 4. The books come after all the cascades, which is why these are
      // collected first.
      c = Copy(in, out, 1) ? Copy(in, out, 5) * 8 + low : low;
    }
    for (const std::uint32_t c : cascade) {
      for (int j = 0; j < 8; ++j) {
        if ((c >> j) & 1) Copy(in, out, 8);
      }
    }
  }

  const std::uint32_t mappings = Copy(in, out, 6) + 1;
  for (std::uint32_t m = 0; m < mappings; ++m) {
    Require(in.Read(16) == 0, "mapping type");
    const std::uint32_t submaps = Copy(in, out, 1) ? Copy(in, out, 4) + 1 : 1;
    if (Copy(in, out, 1)) {
      const std::uint32_t steps = Copy(in, out, 8) + 1;
      for (std::uint32_t s = 0; s < 2 * steps; ++s) Copy(in, out, channelBits);
    }
    Copy(in, out, 2);
    if (submaps > 1) {
      for (std::uint32_t c = 0; c < packed.channels; ++c) Copy(in, out, 4);
    }
    for (std::uint32_t s = 0; s < submaps; ++s) {
      Copy(in, out, 8);
      Copy(in, out, 8);
      Copy(in, out, 8);
    }
  }

  const std::uint32_t modes = Copy(in, out, 6) + 1;
  for (std::uint32_t m = 0; m < modes; ++m) {
    // The flag stays in the packed setup and is also kept here, because the audio packets below
    // can be read only by knowing which modes are long.
    packed.modeLong.push_back(Copy(in, out, 1) != 0);
    Require(in.Read(16) == 0 && in.Read(16) == 0, "window and transform types");
    Copy(in, out, 8);
  }
  Require(in.Read(1) == 1, "framing bit");
  packed.setup = out.Take();

  const int modeBits = BitsFor(modes - 1);
  // With equal block sizes the packets are passed on unchanged, type bit and window flags
  // included.
  const bool strip = packed.shortExponent != packed.longExponent;
  for (const Bytes& standard : encoding.audio) {
    if (!strip || standard.empty()) {
      packed.packets.push_back(standard);
      continue;
    }
    Reader a(standard);
    Require(a.Read(1) == 0, "audio packet type");
    Writer p;
    const std::uint32_t mode = Copy(a, p, modeBits);
    Require(mode < modes, "audio packet mode");
    // Only long blocks carry these two flags, which repeat what the neighbouring packets' modes
    // tell.
    if (packed.modeLong[mode]) a.Read(2);  // previous and next window
    const std::uint64_t total = standard.size() * 8;
    // The rest is no longer byte aligned, so it is moved in steps of up to 8 bits. In a long
    // packet of 100 bytes with a 1-bit mode, 796 bits remain after the first 4, and 797 are
    // written.
    while (a.Bits() < total) {
      const int n = static_cast<int>(std::min<std::uint64_t>(8, total - a.Bits()));
      p.Write(a.Read(n), n);
    }
    packed.packets.push_back(p.Take());
  }
  return packed;
}

Bytes PackedVorbisFmtBody(const PackedVorbisFormat& f) {
  WaveFormat wave;
  wave.codecTag = 0xFFFF;
  wave.channels = f.channels;
  wave.sampleRate = f.sampleRate;
  wave.bytesPerSecond = f.bytesPerSecond;
  wave.bitsPerSample = 0;
  wave.bodySize = f.bodySize;
  Bytes body = FmtBody(wave);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      // A body too short for a field simply goes without it, byte by byte.
      if (at + i < body.size()) body[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  };
  put32(24, f.sampleCount);
  for (std::size_t i = 28; i < std::min<std::size_t>(body.size(), 40); ++i) body[i] = 0;
  put32(40, f.setupOffset);
  put32(44, f.audioOffset.value_or(0));
  if (body.size() > 64) body[64] = f.shortExponent;
  if (body.size() > 65) body[65] = f.longExponent;
  return body;
}

// Each packet, the setup first, follows its size in two little-endian bytes; setupOffset zero
// bytes come before them all.
Bytes PackedVorbisData(std::uint32_t setupOffset, const Bytes& setup, const std::vector<Bytes>& packets) {
  Bytes data(setupOffset, 0);
  const auto put = [&](const Bytes& b) {
    Require(b.size() <= 0xFFFF, "packet over 65535 bytes");
    data.push_back(static_cast<std::uint8_t>(b.size()));
    data.push_back(static_cast<std::uint8_t>(b.size() >> 8));
    data.insert(data.end(), b.begin(), b.end());
  };
  put(setup);
  for (const Bytes& p : packets) put(p);
  return data;
}

Bytes PackedVorbisImage(const PackedVorbisFormat& format, const Bytes& setup, const std::vector<Bytes>& packets) {
  PackedVorbisFormat f = format;
  // An offset set by the caller is kept. Otherwise audio starts right behind the setup and its
  // 2-byte size: a 300-byte setup at offset 0 puts it at 302.
  if (!f.audioOffset) f.audioOffset = static_cast<std::uint32_t>(f.setupOffset + 2 + setup.size());
  return WriteRiffWave({{"fmt ", PackedVorbisFmtBody(f)}, DataChunk(PackedVorbisData(f.setupOffset, setup, packets))});
}

PackedVorbisFormat FormatOf(const PackedVorbis& packed, std::uint32_t sampleCount) {
  PackedVorbisFormat f;
  f.channels = packed.channels;
  f.sampleRate = packed.sampleRate;
  // A nominal rate, not one measured from the packets.
  f.bytesPerSecond = 16000 * packed.channels;
  f.sampleCount = sampleCount;
  f.shortExponent = packed.shortExponent;
  f.longExponent = packed.longExponent;
  return f;
}

PackedSine MakePackedSine(const OggSine& sine, CodebookLibraryWriter& library) {
  PackedSine out;
  out.encoding = EncodeVorbisSine(sine);
  out.packed = PackVorbis(out.encoding, library);
  out.image = PackedVorbisImage(FormatOf(out.packed, static_cast<std::uint32_t>(sine.frames)), out.packed.setup,
                                out.packed.packets);
  return out;
}

std::vector<PackedSine> SmallPackedSines(CodebookLibraryWriter& library) {
  std::vector<PackedSine> out;
  for (const int channels : {1, 2, 6}) {
    OggSine sine;
    sine.channels = channels;
    sine.sampleRate = 48000;
    sine.frames = 4000;
    // The onsets bring in short blocks beside the long ones, so that packets with and without
    // window flags are both packed.
    sine.onsetPeriod = 1500;
    sine.quality = 0.0f;
    out.push_back(MakePackedSine(sine, library));
  }
  return out;
}

}  // namespace hv::test
