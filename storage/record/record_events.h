#pragma once

#include <cstdint>

namespace sonavirex::storage {

// What the record writer and reader tell the session (the main window's
// report message). Called from the writer's, the receive or the playback
// thread: implementations only post and return.
class RecordEvents {
public:
    virtual ~RecordEvents() = default;
    // A write to the record failed or was short (report 42): recording goes
    // on, the user is told the disk is full or failing.
    virtual void writeError() {}
    // The disk fell behind by the whole ring: audio arriving now is being
    // replaced by silence of the same length, so the record keeps its time
    // base. Raised once per overrun, when it begins.
    virtual void ringOverrun() {}
    // Playback reached the end of the record (report 25).
    virtual void endOfRecord() {}
};

} // namespace sonavirex::storage
