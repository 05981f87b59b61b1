/*
 * Builds the tune by adding short synthesised notes into one stereo buffer, then compresses the
 * result. RenderDateMusic walks the bars; chord and note tables become calls to the instrument
 * functions, which hand a per-sample function to Track::Add. Once the notes are in, Interleaved
 * sets the loudness, the end is faded, and EncodeOggVorbis turns the floats into bytes that
 * WriteDateMusic saves. Times are in seconds, with bar and beat lengths derived from the loop
 * points in music.h, so moving a loop point changes both the tempo and the place of the first bar.
 */
#include "music.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <vector>

#include "canvas.h"

namespace hv::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBars = 24;                                        // bars of the loop
constexpr double kBar = (kLoopEnd - kLoopStart) / kBars;          // seconds
constexpr double kBeat = kBar / 4.0;
// Bars count from 0 after the pickup, and the loop is bars 15 to 38. kFirstBar is worked out
// backwards so that BarStart(15) is kLoopStart and BarStart(39) is kLoopEnd. At 2.2096 s a bar the
// first one starts at 0.409 s. This must not fall below zero, because bar 0 would then lie before
// the buffer.
constexpr int kLoopFirstBar = 15;
constexpr double kFirstBar = kLoopStart - kLoopFirstBar * kBar;   // the pickup's length
constexpr double kLength = kFirstBar + 40 * kBar + 5.4;           // the final chord rings 5.4 s

// A sine table: the synthesis runs for millions of samples.
class SineTable {
 public:
  SineTable() {
    // The table has one entry more than kSize, the sine after a full turn, so that interpolating
    // in the last cell can read table_[i + 1].
    for (std::size_t i = 0; i <= kSize; ++i) table_[i] = static_cast<float>(std::sin(2.0 * kPi * i / kSize));
  }
  // sin(2 pi phase), any phase.
  float operator()(double phase) const {
    // Phase counts turns, not radians. Taking away the floor keeps the fraction, so -0.25 becomes
    // 0.75, which is entry 3072 and gives -1.
    const double p = (phase - std::floor(phase)) * kSize;
    const auto i = static_cast<std::size_t>(p);
    const float f = static_cast<float>(p - static_cast<double>(i));
    return table_[i] + (table_[i + 1] - table_[i]) * f;
  }

 private:
  static constexpr std::size_t kSize = 4096;
  std::array<float, kSize + 1> table_{};
};

const SineTable& Sine() {
  static const SineTable table;
  return table;
}

// Twelve steps double the frequency: note 69 is 440 Hz, 81 is 880 Hz and 57 is 220 Hz.
double Frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Notes and bass are MIDI numbers. A bar's first chord sounds on beats 0 and 1, its second on
// beats 2 and 3, so a bar with a single harmony has to list it twice.
struct Chord {
  std::array<int, 4> notes;
  int bass;
};

// The eight-bar progression, two chords a bar.
const std::array<std::array<Chord, 2>, 8>& Progression() {
  static const std::array<std::array<Chord, 2>, 8> bars = {{
      {{{{57, 60, 64, 65}, 41}, {{57, 60, 64, 65}, 41}}},  // Fmaj7
      {{{{55, 59, 62, 64}, 40}, {{55, 61, 64, 69}, 45}}},  // Em7, A7
      {{{{57, 60, 62, 65}, 38}, {{57, 60, 62, 65}, 38}}},  // Dm7
      {{{{58, 60, 63, 67}, 36}, {{57, 60, 63, 65}, 41}}},  // Cm7, F7
      {{{{57, 62, 65, 70}, 46}, {{57, 62, 65, 70}, 46}}},  // Bbmaj7
      {{{{55, 61, 65, 70}, 46}, {{55, 61, 65, 70}, 46}}},  // Bbm6
      {{{{55, 60, 64, 69}, 45}, {{54, 60, 62, 66}, 38}}},  // Am7, D7
      {{{{58, 62, 65, 67}, 43}, {{58, 60, 64, 67}, 36}}},  // Gm7, C7
  }};
  return bars;
}

// The beat counts from the start of the eight-bar pass, not of the bar: beat 17 is the second beat
// of the fifth bar.
struct Note {
  double beat;
  double beats;
  int midi;
};

// Melodies over one pass of the progression (32 beats).
const std::vector<Note>& MelodyA() {
  static const std::vector<Note> notes = {
      {0, 1.5, 69},  {1.5, .5, 67},  {2, 1, 65},    {3, 1, 72},   {4, 1.5, 76},  {5.5, .5, 74},  {6, 2, 73},
      {8, 1, 74},    {9, 1, 77},     {10, .5, 76},  {10.5, .5, 74}, {11, 1, 72}, {12, 1.5, 70},  {13.5, .5, 67},
      {14, 2, 69},   {16, 1, 74},    {17, .5, 72},  {17.5, .5, 70}, {18, 1, 69}, {19, 1, 65},    {20, 2, 73},
      {22, 1, 70},   {23, 1, 67},    {24, 1, 72},   {25, 1, 76},  {26, 1, 78},   {27, 1, 81},    {28, 1.5, 79},
      {29.5, .5, 77}, {30, 1, 76},   {31, 1, 72},
  };
  return notes;
}

const std::vector<Note>& MelodyB() {
  static const std::vector<Note> notes = {
      {0, .5, 84},  {.5, .5, 81},  {1, 2, 77},   {4, .5, 79},  {4.5, .5, 76}, {5, 2, 73},  {8, .5, 81},
      {8.5, .5, 77}, {9, 2, 74},   {12, .5, 75}, {12.5, .5, 72}, {13, 2, 69}, {16, .5, 77}, {16.5, .5, 74},
      {17, 2, 70},  {19, 1, 81},   {20, 1, 80},  {21, 1, 77},  {22, 2, 73},  {24, .5, 76}, {24.5, .5, 79},
      {25, 1, 84},  {26, 2, 78},   {28, 1, 77},  {29, 1, 76},  {30, 1, 74},  {31, 1, 72},
  };
  return notes;
}

// A fixed-length mix that voices are summed into, so notes may overlap freely and be added in any
// order of time. Levels are not limited while mixing; Interleaved brings them into range at the
// end.
class Track {
 public:
  Track() : left_(static_cast<std::size_t>(kLength * kMusicRate), 0.0f), right_(left_.size(), 0.0f) {}

  std::size_t Frames() const { return left_.size(); }

  // Adds `voice(t)` for t from 0 to `seconds` at `start`, panned (0 left,
  // 1 right) by equal power.
  template <typename Voice>
  void Add(double start, double seconds, float gain, float pan, Voice&& voice) {
    // The start must not be negative, since it becomes an unsigned frame index. A note that runs
    // past the end of the buffer is cut there by the loop below.
    const auto first = static_cast<std::size_t>(std::llround(start * kMusicRate));
    const auto count = static_cast<std::size_t>(seconds * kMusicRate);
    // The two gains are the cosine and sine of one angle, so their squares add up to gain squared
    // at any pan. The middle, 0.5, gives 0.707 of the gain to both sides.
    const float gl = gain * static_cast<float>(std::cos(pan * kPi / 2)), gr = gain * static_cast<float>(std::sin(pan * kPi / 2));
    for (std::size_t i = 0; i < count && first + i < left_.size(); ++i) {
      // The voice is called once a frame in rising order from frame 0. Kick, Snare and Hat carry
      // state from one sample to the next and depend on that.
      const float s = voice(static_cast<double>(i) / kMusicRate, i);
      left_[first + i] += s * gl;
      right_[first + i] += s * gr;
    }
  }

  std::vector<float> Interleaved() const {
    // The small starting value keeps the division below defined when the mix is silent. One scale
    // serves both channels, which preserves the panning: a peak of 2.1 gives a scale of 0.4.
    float peak = 1e-6f;
    for (std::size_t i = 0; i < left_.size(); ++i) peak = std::max({peak, std::abs(left_[i]), std::abs(right_[i])});
    const float scale = 0.84f / peak;
    std::vector<float> out(left_.size() * 2);
    for (std::size_t i = 0; i < left_.size(); ++i) {
      out[i * 2] = left_[i] * scale;
      out[i * 2 + 1] = right_[i] * scale;
    }
    return out;
  }

 private:
  std::vector<float> left_, right_;
};

// Full level while the note is held, then an exponential fall: `release` seconds after the end of
// the hold the factor is 0.37.
float Release(double t, double held, double release) {
  return t < held ? 1.0f : static_cast<float>(std::exp(-(t - held) / release));
}

void Piano(Track& mix, double start, double held, int midi, float velocity, double decay = 1.1) {
  const double f = Frequency(midi);
  // Leaves time for the release after the hold but caps ordinary notes at 3 s. A hold over 3 s
  // gets a longer tail instead, so the final chord, held for 4 s, sounds for 5.2 s.
  const double seconds = held > 3.0 ? held + 1.2 : std::min(held + 0.35, 3.0);
  const float pan = 0.38f + static_cast<float>(midi % 7) * 0.025f;
  mix.Add(start, seconds, velocity * 0.22f, pan, [&](double t, std::size_t) {
    const double index = 1.3 * std::exp(-t / 0.35) + 0.18;
    const float attack = static_cast<float>(std::min(t / 0.004, 1.0));
    const float env = attack * static_cast<float>(std::exp(-t / decay)) * Release(t, held, 0.09);
    const float tremolo = 1.0f + 0.06f * Sine()(t * 4.6);
    // One sine bends the phase of another at the same pitch. The index is in radians, hence the
    // division by 2 pi to get turns. It falls from 1.48 towards 0.18, so a note starts bright and
    // mellows as it rings.
    return env * tremolo * Sine()(f * t + index * Sine()(f * t) / (2 * kPi));
  });
}

void Bass(Track& mix, double start, double held, int midi, float velocity) {
  const double f = Frequency(midi);
  mix.Add(start, std::min(held + 0.2, 3.0), velocity * 0.42f, 0.5f, [&](double t, std::size_t) {
    const float attack = static_cast<float>(std::min(t / 0.008, 1.0));
    const float env = attack * static_cast<float>(std::exp(-t / 0.9)) * Release(t, held, 0.05);
    return env * (Sine()(f * t) + 0.28f * Sine()(2 * f * t) * static_cast<float>(std::exp(-t / 0.25)));
  });
}

void Bell(Track& mix, double start, double held, int midi, float velocity) {
  const double f = Frequency(midi);
  mix.Add(start, std::min(held + 0.6, 3.0), velocity * 0.2f, 0.64f, [&](double t, std::size_t) {
    const float attack = static_cast<float>(std::min(t / 0.012, 1.0));
    const float env = attack * static_cast<float>(std::exp(-t / 1.0)) * Release(t, held, 0.16);
    // Vibrato stays out of the first quarter second and reaches full depth at 0.55 s, so short
    // notes keep a steady pitch.
    const double vibrato = t > 0.25 ? 0.004 * Sine()(t * 5.2) * std::min((t - 0.25) / 0.3, 1.0) : 0.0;
    const double phase = f * t * (1.0 + vibrato);
    return env * (Sine()(phase) + 0.35f * Sine()(2 * phase) * static_cast<float>(std::exp(-t / 0.3)) +
                  0.12f * Sine()(3 * phase) * static_cast<float>(std::exp(-t / 0.12)));
  });
}

// Each chord note is three sines 0.3 percent apart plus a quiet octave, and the slow beating
// between them gives movement. The sound lasts 1.2 s beyond the hold, so in the intro one bar's
// pad fades out under the 0.8 s rise of the next.
void Pad(Track& mix, double start, double held, const Chord& chord, float velocity) {
  for (std::size_t k = 0; k < chord.notes.size(); ++k) {
    const double f = Frequency(chord.notes[k]);
    mix.Add(start, held + 1.2, velocity * 0.06f, k % 2 == 0 ? 0.25f : 0.75f, [&](double t, std::size_t) {
      const float env = static_cast<float>(std::min(t / 0.8, 1.0)) * Release(t, held, 0.5);
      return env * (Sine()(f * 0.997 * t) + Sine()(f * t) + Sine()(f * 1.003 * t) + 0.3f * Sine()(2 * f * t));
    });
  }
}

void Kick(Track& mix, double start, float velocity) {
  double phase = 0;
  mix.Add(start, 0.4, velocity * 0.5f, 0.5f, [&](double t, std::size_t) {
    // The pitch drops from 140 Hz towards 48 Hz, so the phase is summed sample by sample.
    // Multiplying the current frequency by t would give a different sweep.
    phase += (48.0 + 92.0 * std::exp(-t / 0.035)) / kMusicRate;
    return static_cast<float>(std::exp(-t / 0.17)) * Sine()(phase);
  });
}

// Noise drums draw from a seed of their place in the progression, so the
// same bar sounds the same wherever it comes.
void Snare(Track& mix, double start, float velocity, std::uint32_t seed) {
  float last = 0;
  mix.Add(start, 0.3, velocity * 0.2f, 0.46f, [&](double t, std::size_t i) {
    const float n = Hash01(static_cast<std::int64_t>(i), 1, seed) * 2 - 1;
    // Subtracting part of the previous sample thins out the low end of the noise. Hat subtracts
    // all of it and sounds thinner still.
    const float high = n - last * 0.6f;
    last = n;
    return static_cast<float>(std::exp(-t / 0.085)) * high * 0.8f +
           static_cast<float>(std::exp(-t / 0.05)) * 0.5f * Sine()(190 * t);
  });
}

void Hat(Track& mix, double start, float velocity, std::uint32_t seed) {
  float last = 0;
  mix.Add(start, 0.12, velocity * 0.1f, 0.62f, [&](double t, std::size_t i) {
    // The second argument is 2 here and 1 in Snare, which gives the two drums separate noise even
    // for equal seeds.
    const float n = Hash01(static_cast<std::int64_t>(i), 2, seed) * 2 - 1;
    const float high = n - last;
    last = n;
    return static_cast<float>(std::exp(-t / 0.028)) * high;
  });
}

double BarStart(int bar) { return kFirstBar + bar * kBar; }

// Plays one full bar of piano, bass and drums. `bar` sets only the time and `step` everything
// else, so bars 31 to 38 repeat the parts of bars 7 to 14. Anything made to depend on `bar` here
// would break that match.
void Groove(Track& mix, int bar, int step) {
  const auto& chords = Progression()[static_cast<std::size_t>(step)];
  const double t = BarStart(bar);
  const struct {
    double beat, beats;
    int chord;
    float velocity;
  } hits[] = {{0, 1.3, 0, .55f}, {1.5, .45, 0, .4f}, {2, 1.2, 1, .5f}, {3.5, .45, 1, .38f}};
  for (const auto& hit : hits) {
    for (const int n : chords[static_cast<std::size_t>(hit.chord)].notes) {
      Piano(mix, t + hit.beat * kBeat, hit.beats * kBeat, n, hit.velocity);
    }
  }
  Bass(mix, t, 1.4 * kBeat, chords[0].bass, 0.8f);
  // Seven semitones above the bass note is its fifth: 41 leads to 48.
  Bass(mix, t + 1.5 * kBeat, 0.45 * kBeat, chords[0].bass + 7, 0.6f);
  Bass(mix, t + 2 * kBeat, 1.4 * kBeat, chords[1].bass, 0.75f);
  Bass(mix, t + 3.5 * kBeat, 0.4 * kBeat, chords[1].bass + 7, 0.55f);
  Kick(mix, t, 0.9f);
  Kick(mix, t + 1.75 * kBeat, 0.45f);
  Kick(mix, t + 2.5 * kBeat, 0.75f);
  // Steps are 16 seeds apart and a bar uses offsets 1 to 10, two for the snares and eight for the
  // hats, so no two steps share a seed.
  const auto seed = static_cast<std::uint32_t>(step * 16);
  Snare(mix, t + kBeat, 0.7f, seed + 1);
  Snare(mix, t + 3 * kBeat, 0.75f, seed + 2);
  for (int e = 0; e < 8; ++e) {
    // The offbeat hats come 0.06 of a beat late, about 33 ms, for a light swing.
    const double swing = e % 2 == 1 ? 0.06 : 0.0;
    Hat(mix, t + (e * 0.5 + swing) * kBeat, e % 2 == 0 ? 0.5f : 0.3f, seed + 3 + static_cast<std::uint32_t>(e));
  }
}

void Melody(Track& mix, int firstBar, const std::vector<Note>& notes) {
  for (const Note& n : notes) Bell(mix, BarStart(firstBar) + n.beat * kBeat, n.beats * kBeat * 0.92, n.midi, 0.75f);
}

}  // namespace

std::vector<float> RenderDateMusic() {
  Track mix;
  // The pickup: one bell note before the first bar.
  Bell(mix, 0.02, 0.3, 72, 0.5f);
  for (int bar = 0; bar < 39; ++bar) {
    // The intro enters at the second bar of the progression, so bar 7, where the groove starts,
    // falls on step 0. Bars 15 and 23, where the melodies start, do so too.
    const int step = (bar + 1) % 8;
    const auto& chords = Progression()[static_cast<std::size_t>(step)];
    if (bar < 7) {
      const double t = BarStart(bar);
      for (const int n : chords[0].notes) Piano(mix, t, 2 * kBeat, n, 0.42f);
      for (const int n : chords[1].notes) Piano(mix, t + 2 * kBeat, 2 * kBeat, n, 0.36f);
      // The pad swells over the first bars, at 0.5, 0.75 and then 1.0.
      Pad(mix, t, kBar, chords[0], bar < 2 ? 0.5f + bar * 0.25f : 1.0f);
      if (bar >= 4) Bass(mix, t, 3.5 * kBeat, chords[0].bass, 0.5f);
    } else {
      Groove(mix, bar, step);
    }
  }
  Melody(mix, kLoopFirstBar, MelodyA());
  Melody(mix, kLoopFirstBar + 8, MelodyB());
  // The outro: one bar of the first chord, then the last chord rings out.
  const double outro = BarStart(39);
  const Chord& home = Progression()[0][0];
  for (const int n : home.notes) Piano(mix, outro, 2 * kBeat, n, 0.45f);
  Bass(mix, outro, 3.5 * kBeat, home.bass, 0.6f);
  Kick(mix, outro, 0.6f);
  for (const Note& n : std::vector<Note>{{0, 1, 69}, {1, 1, 72}, {2, 2, 77}}) {
    Bell(mix, outro + n.beat * kBeat, n.beats * kBeat, n.midi, 0.7f);
  }
  // The buffer ends 5.4 s after this point, which leaves room for the 5.2 s piano chord.
  const double last = BarStart(40);
  for (const int n : {53, 57, 60, 64, 67}) Piano(mix, last, 4.0, n, 0.5f, 2.2);
  Bass(mix, last, 3.5, 41, 0.6f);
  Pad(mix, last, 3.0, Chord{{53, 60, 64, 67}, 41}, 0.8f);
  Bell(mix, last + 0.5 * kBeat, 1.5, 81, 0.5f);
  std::vector<float> out = mix.Interleaved();
  // The last second fades to silence.
  const std::size_t frames = out.size() / 2, fade = kMusicRate;
  // Runs after the level has been set, so the fade does not affect the peak measurement. The
  // factor goes from 1 down to 1/48000, and the tune must be at least one second long or the start
  // index would wrap.
  for (std::size_t i = frames - fade; i < frames; ++i) {
    const float g = static_cast<float>(frames - i) / static_cast<float>(fade);
    out[i * 2] *= g;
    out[i * 2 + 1] *= g;
  }
  return out;
}

bool EncodeOggVorbis(const std::vector<float>& stereo, int rate, std::vector<std::uint8_t>& out, std::string& error) {
  out.clear();
  vorbis_info info;
  vorbis_info_init(&info);
  // On failure only the info struct has been set up, so it alone is cleared. Past this point the
  // structs are released at the end, in reverse order.
  if (vorbis_encode_init_vbr(&info, 2, rate, 0.4f) != 0) {
    vorbis_info_clear(&info);
    error = "libvorbisenc refuses 2 channels at " + std::to_string(rate) + " Hz";
    return false;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "TITLE", "Coffee with Nerith");
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x4E455254);  // fixed: the same samples make the same file

  // A page points into memory owned by the stream, so its bytes are copied out before the next
  // call on that stream.
  const auto appendPage = [&](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet ident, comments, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &ident, &comments, &codebooks);
  // The three headers must come first and in this order. Flushing them, rather than waiting for a
  // full page, makes the audio start on a fresh page as Vorbis in Ogg requires.
  ogg_stream_packetin(&stream, &ident);
  ogg_stream_packetin(&stream, &comments);
  ogg_stream_packetin(&stream, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);

  const std::size_t frames = stereo.size() / 2;
  std::size_t done = 0;
  bool ended = false;
  while (!ended) {
    // Feeds up to 4096 frames at a time, then one empty block. For 10000 frames the sizes are
    // 4096, 4096, 1808 and 0; empty input goes straight to the 0.
    const std::size_t n = std::min<std::size_t>(4096, frames - done);
    if (n == 0) {
      // Zero frames tells the encoder that the input is over, and it then marks its last packet as
      // the end of the stream.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffers = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i) {
        buffers[0][i] = stereo[(done + i) * 2];
        buffers[1][i] = stereo[(done + i) * 2 + 1];
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // The null packet is intended: finished packets come from the bitrate calls that follow.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          appendPage(page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    // If no page marked as last came out, what remains is flushed and the loop ends here, so it
    // cannot go round forever.
    if (n == 0 && !ended) {
      while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);
      ended = true;
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return true;
}

// The whole tune is encoded in memory first, so an encoding error leaves an existing file
// untouched. A failed open makes the write do nothing and is caught by the same check after it.
bool WriteDateMusic(const std::filesystem::path& path, std::string& error) {
  std::vector<std::uint8_t> ogg;
  if (!EncodeOggVorbis(RenderDateMusic(), kMusicRate, ogg, error)) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
  if (!file) {
    error = path.string() + " cannot be written";
    return false;
  }
  return true;
}

}  // namespace hv::tools
