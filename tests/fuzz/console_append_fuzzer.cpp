// Feeds arbitrary text into a console of arbitrary capacity, through the
// pieces the window receives and as raw appends, and checks after every step
// that the text stays inside its buffer and well formed. Placeholders in the
// same text are expanded against a small field table.
#include "infra/console/console_buffer.h"
#include "infra/console/console_print.h"
#include "infra/console/field_table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex;
    if (size < 2) {
        return 0;
    }
    const size_t capacity = (size_t{data[0]} << 8 | data[1]) * 2; // 0 ... 131070
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

    ConsoleBuffer console(capacity);
    FieldTable fields;
    fields.setField(0x0000000100000001ull, input.substr(0, 200), 1);

    // 0xFF separates the appends.
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\xFF', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view part = input.substr(start, end - start);
        for (const std::string& piece : consolePieces(part)) {
            console.append(piece);
            if (!console.text().invariantHolds()) {
                __builtin_trap();
            }
        }
        console.append(part);
        if (!console.text().invariantHolds() ||
            console.firstVisibleLine() > console.text().length()) {
            __builtin_trap();
        }
        [[maybe_unused]] const std::string expanded = fields.expand(part);
        start = end + 1;
    }
    return 0;
}
