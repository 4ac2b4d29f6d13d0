#pragma once

// Where the engine's listening stage delivers: the samples the user hears,
// and the changes the main window shows. Both are called on the engine thread
// (or, for the notifications, on the thread that changed the list); an
// implementation only queues and never calls back into the engine.

#include <cstdint>

namespace sonavirex::engine {

class ListeningSink {
public:
    virtual ~ListeningSink() = default;

    // count mono samples whose upper 16 bits are the PCM value (full scale
    // ±2147418112).
    virtual void listeningSamples(const int32_t* samples, int count) = 0;
};

class ListeningListener {
public:
    virtual ~ListeningListener() = default;

    // A virtual microphone was added or moved (or an add found no free id).
    virtual void virtualMicsChanged() {}
    // The listening selection changed (the selection values of
    // listening_selection.h).
    virtual void listeningSelectionChanged(int32_t selection) { (void)selection; }
};

} // namespace sonavirex::engine
