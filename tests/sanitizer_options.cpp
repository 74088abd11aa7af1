// Defaults for the sanitizers of the test build, compiled into the test
// programs so that they hold however a test is started.
extern "C" {

// Caches that system libraries keep for the life of the process, and the few
// bytes libvorbisfile 1.3.7 loses when it opens some damaged streams (inside
// ov_open_callbacks, out of the caller's reach).
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libSDL2\n"
         "leak:libvorbisfile\n";
}

const char* __lsan_default_options() { return "print_suppressions=0"; }

const char* __asan_default_options() {
#ifdef ZUMRET_NO_LEAK_CHECK
  return "detect_leaks=0";
#else
  return "";
#endif
}

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

}  // extern "C"
