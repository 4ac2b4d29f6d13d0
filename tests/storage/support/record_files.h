#pragma once

// Records made by the real writer from the emulated array's packets.

#include "storage/record/audio_record_writer.h"
#include "storage/support/wire_stream.h"

#include <string>
#include <vector>

namespace sonavirex::storage::fixture {

// Counts what the writer and reader report.
class CountingEvents final : public RecordEvents {
public:
    void writeError() override { ++write_errors; }
    void ringOverrun() override { ++overruns; }
    void endOfRecord() override { ++ends; }
    std::atomic<int> write_errors{0};
    std::atomic<int> overruns{0};
    std::atomic<int> ends{0};
};

// Writes sets packet sets of source through a writer with its thread
// running; the live blocks go to expected. True when the writer closed
// without error.
inline bool writeRecord(const std::string& path, const array::ArrayLayout& layout,
                        device::SignalSource& source, int sets,
                        std::vector<int32_t>* expected = nullptr, uint32_t rate = 48000) {
    CountingEvents events;
    CAudioRecordWriter writer(headerFor(layout, rate), events);
    if (!writer.ok() || !writer.openWrite(path) || !writer.writeHeader() ||
        !writer.startWriteThread()) {
        return false;
    }
    WireStream wire(layout, source, rate);
    for (int i = 0; i < sets; ++i) {
        if (!writer.appendPacket(wire.next(expected).data())) {
            return false;
        }
    }
    writer.stopWriteThread();
    return writer.close() && events.write_errors == 0 && events.overruns == 0;
}

} // namespace sonavirex::storage::fixture
