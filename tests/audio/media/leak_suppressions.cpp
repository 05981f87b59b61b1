// Leaks of libraries under the tests, told apart by the library's name:
// libvorbisenc keeps one residue description of its 5.1 set-up that
// vorbis_info_clear does not free, once per 6-channel encode.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisenc.so\n"; }
