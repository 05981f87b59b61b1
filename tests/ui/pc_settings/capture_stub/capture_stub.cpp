// A stand-in for the headless capture copy of the program, for the PC
// settings tests: "--out FILE" writes a small file there (a picture), "--log
// FILE" writes every argument there, one a line, "--wait FILE" ends only
// once that file exists (or its folder is gone), and "--exit N" ends with exit code N (0 without
// it). Every other argument is only recorded.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  int exitCode = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out") {
      std::ofstream(argv[i + 1], std::ios::binary) << "png";
    } else if (arg == "--log") {
      std::ofstream log(argv[i + 1]);
      log << argv[0] << '\n';
      for (int j = 1; j < argc; ++j) log << argv[j] << '\n';
    } else if (arg == "--wait") {
      // A test that ended without releasing it took its folder along.
      const std::filesystem::path file = argv[i + 1];
      while (!std::filesystem::exists(file) && std::filesystem::exists(file.parent_path()))
        std::this_thread::yield();
    } else if (arg == "--exit") {
      exitCode = std::atoi(argv[i + 1]);
    }
  }
  return exitCode;
}
