// One packed-Vorbis media read by readers on several threads at once, and
// set-ups on several threads reading the one codebook library: every
// thread gets the frames of a single-threaded decode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/media/media.h"
#include "audio/media/vorbis_codebooks.h"
#include "support/audio/packed_vorbis_writer.h"

namespace hv::audio {
namespace {

constexpr int kThreads = 4;

struct Sound {
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> library;
};

// MakePackedSine adds the sound's codebooks to the writer, so the library bytes are taken only
// after packing.
Sound MakeSound() {
  test::CodebookLibraryWriter library;
  test::OggSine sine;
  sine.channels = 2;
  sine.sampleRate = 48000;
  sine.frames = 30000;
  sine.onsetPeriod = 7000;
  const test::PackedSine packed = test::MakePackedSine(sine, library);
  return {packed.image, library.Library()};
}

// Copies the image, so media made from one Sound share no bytes. The error pointer may be null.
std::shared_ptr<const Media> MakeFrom(const std::vector<std::uint8_t>& image, std::string* error) {
  return MakeMedia(1, std::make_shared<const std::vector<std::uint8_t>>(image), 0, image.size(), error);
}

// The whole sound, then 2000 frames after a seek to the middle.
std::vector<float> Decode(const Media& media) {
  std::vector<float> out = media.DecodeAll();
  auto reader = media.OpenReader();
  // An empty result stands for failure and shows up as a mismatch when compared with a full
  // decode.
  if (!reader || !reader->Seek(media.FrameCount() / 2)) return {};
  std::vector<float> tail(2000 * 2);
  // Cut to what was read, so a short read changes the length as well as the content.
  tail.resize(reader->Read(tail.data(), 2000) * 2u);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(SharedVorbisStream, ReadersOnManyThreads) {
  const Sound sound = MakeSound();
  // Must come before MakeFrom, as setting up the media reads the codebooks from the installed
  // library.
  InstallCodebookLibrary(sound.library);
  std::string error;
  const auto media = MakeFrom(sound.image, &error);
  ASSERT_TRUE(media) << error;
  const std::vector<float> expected = Decode(*media);
  // Half of 30000 frames leaves 15000 after the seek, so the tail must be the full 2000 frames.
  ASSERT_EQ(expected.size(), (media->FrameCount() + 2000) * 2);

  std::vector<std::vector<float>> got(kThreads);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector that is never resized, so no lock is needed.
  // t is captured by value because the loop goes on changing it.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { got[t] = Decode(*media); });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
}

TEST(SharedVorbisStream, SetUpsOnManyThreads) {
  const Sound sound = MakeSound();
  InstallCodebookLibrary(sound.library);
  const auto reference = MakeFrom(sound.image, nullptr);
  ASSERT_TRUE(reference);
  const std::vector<float> expected = Decode(*reference);

  std::vector<std::vector<float>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto media = MakeFrom(sound.image, nullptr);
      // A failed set-up leaves the slot empty, and the comparison after the joins reports it on
      // the main thread.
      if (media) got[t] = Decode(*media);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace hv::audio
