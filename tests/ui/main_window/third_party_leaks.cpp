// Fontconfig (Qt's font lookup) and libdbus (the xcb platform's
// accessibility bus) keep process-lifetime caches they never free, and
// libx265 3.5 never frees the zone parameters of each encoder it opens (the
// Setup dialog's encoder test opens one); under LeakSanitizer they would
// hide our own leaks behind theirs. Only these system libraries are exempted.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libx265.so\n";
}
