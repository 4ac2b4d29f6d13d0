// These tests run the program and expect it to end by itself, which it does
// only without a display: a desktop's display is hidden from the children.
#include <cstdlib>
#include <initializer_list>

namespace {

const bool kHeadless = [] {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        ::unsetenv(name);
    }
    return true;
}();

} // namespace
