// Makes the date's generated content for the program's data pack.
//
//   make_date_content pictures <folder>   the pictures, "<name>.png" each
//   make_date_content music <file.ogg>    the music, Ogg Vorbis
//
// Both are pure functions of this code: a build that changes nothing here
// makes the same files. Exit code 0 when written, 1 when a file could not be
// written, 2 for a bad command line.
#include <cstdio>
#include <filesystem>
#include <string>

#include "music.h"
#include "pictures.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "pictures" && std::string(argv[1]) != "music")) {
    std::fprintf(stderr, "usage: make_date_content pictures <folder> | music <file.ogg>\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::filesystem::path out = argv[2];
  std::string error;
  if (what == "pictures") {
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (!hv::tools::WriteDatePictures(out, error)) {
      std::fprintf(stderr, "make_date_content: %s\n", error.c_str());
      return 1;
    }
  } else if (!hv::tools::WriteDateMusic(out, error)) {
    std::fprintf(stderr, "make_date_content: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
