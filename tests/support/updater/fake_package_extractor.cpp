// A stand-in for the package-extraction helper, started as
//   fake_package_extractor <package> <output folder>
// It records its arguments and working folder in <package>.args (one per
// line, then the working folder and its process id), then runs the script that the "package" holds:
//   HV-FAKE-EXTRACTOR-1
//   write <name> <bytes>   a file of that many bytes below the output folder
//   remove <name>          removes it again
//   say <text>             a line on standard output
//   sleep <ms>             waits
//   exit <code>            ends with that code (default 0)
// A package without the first line ends with exit code 9.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) return 8;
  const fs::path package = argv[1];
  const fs::path output = argv[2];
  {
    std::ofstream args(package.string() + ".args", std::ios::trunc);
    args << argv[1] << '\n' << argv[2] << '\n' << fs::current_path().string() << '\n' << ::getpid() << '\n';
  }
  std::ifstream script(package);
  std::string line;
  if (!std::getline(script, line) || line != "HV-FAKE-EXTRACTOR-1") return 9;
  while (std::getline(script, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "write") {
      std::string name;
      std::size_t bytes = 0;
      words >> name >> bytes;
      const fs::path file = output / name;
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(bytes, 'x');
    } else if (command == "remove") {
      std::string name;
      words >> name;
      std::error_code ec;
      fs::remove(output / name, ec);
    } else if (command == "say") {
      std::string rest;
      std::getline(words >> std::ws, rest);
      std::cout << rest << '\n' << std::flush;
    } else if (command == "sleep") {
      int ms = 0;
      words >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (command == "exit") {
      int code = 0;
      words >> code;
      std::cout.flush();
      return code;
    }
  }
  return 0;
}
