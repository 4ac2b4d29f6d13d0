// Fontconfig (Qt's font lookup) and libdbus (the xcb platform's
// accessibility bus) keep process-lifetime caches they never free; under
// LeakSanitizer they would hide our own leaks behind theirs. Only these two
// system libraries are exempted.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
