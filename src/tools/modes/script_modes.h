// The data tool runs over the mounted game files: --script-test runs every
// Lua chunk of the game's main archive in a bare state whose console-engine
// calls are logging stubs and counts which ran; --zelk2-test parses every
// entity file of one package and logs how many entities and classes each
// holds. Both report through the log and their exit code. Main thread only.
#pragma once

#include <string>

namespace hv {

class Vfs;

// 0 when every chunk ran, 2 when at least one failed. Chunks: the ".lua"
// files of every ".fpkd" package of the archive, named by their file names,
// and the archive's own ".lua" files outside "shaders/" that carry the
// scrambled-file marker, named by their paths; other files do not count.
// Each package that does not load, each ".lua" entry that cannot be read and
// each marked file shorter than its header counts as one failed chunk.
int RunScriptTest(Vfs& vfs);

// 0 when the package was found and every ".zelk2" file in it parsed (also
// when it holds none); 1 for a missing package, or at once at the first file
// that does not parse.
int RunZelk2Test(Vfs& vfs, const std::string& package);

}  // namespace hv
