// A stand-in for the game program as a capture child, for the capture
// tests. Its capture folder is the folder of its "--input-script" file, or
// the folder after a "--make-..." option. There it writes every argument,
// one a line, to "arguments.txt"; when the folder holds "picture.txt" it
// writes a small file standing for a picture under the name that file gives
// (the jobs only look whether a picture exists); it ends with the exit code
// in "exit-code.txt" (0 without that file).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::filesystem::path folder;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--input-script") folder = std::filesystem::path(argv[i + 1]).parent_path();
    if (arg.rfind("--make-", 0) == 0) folder = argv[i + 1];
  }
  if (folder.empty()) return 90;
  {
    std::ofstream out(folder / "arguments.txt");
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  std::string name;
  if (std::ifstream picture(folder / "picture.txt"); picture >> name) {
    std::ofstream(folder / name, std::ios::binary) << "png";
  }
  int code = 0;
  if (std::ifstream exit(folder / "exit-code.txt"); exit >> code) return code;
  return 0;
}
