// A leak of a library under the tests: libvorbisenc keeps one residue
// description of its 5.1 set-up, allocated in vorbis_encode_setup_init, that
// vorbis_info_clear does not free, once per 6-channel encode.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }
