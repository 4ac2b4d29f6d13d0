#pragma once

// The acoustics eraser's list of "black holes": grid points whose sound is
// removed from the map. Record 0 is the cursor hole of the eraser's easy mode;
// records 1..64 are placed holes, packed from record 1, the first record with
// a negative point ending the list.
//
// The user interface edits the list and the engine reads it every block: both
// go through the list's own lock, and the engine works on a snapshot, so a
// hole is never seen half written.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace sonavirex::engine {

struct BlackHole {
    int32_t point = -1; // grid point (row · X + column); -1 ends the placed holes
    int32_t size = -1;  // 1 small, 2 medium, 3 large; 0 disables the cursor hole
    float x = 0.0f;     // click position on the steering plane, metres
    float y = 0.0f;
    int32_t icon = 0; // 0 small, 1 medium, 2 large: the image drawn and the pick radius
};

enum class BlackHoleSize : int32_t { Small = 1, Medium = 2, Large = 3 };

constexpr int32_t iconForSize(BlackHoleSize size) {
    return static_cast<int32_t>(size) - 1;
}

// Record 0, records 1..64 and a terminator.
inline constexpr int kBlackHoleRecords = 66;
inline constexpr int kPlacedBlackHoles = 64;

using BlackHoleRecords = std::array<BlackHole, kBlackHoleRecords>;

// Where the steering plane's points lie, for converting a click to a point.
struct BlackHoleGrid {
    int width = 0;             // X
    int height = 0;            // Y
    float halfWidth_m = 0.0f;  // W = VGSX · D
    float halfHeight_m = 0.0f; // Hh = VGSY · D
};

class BlackHoleList {
public:
    BlackHoleList() { clear(); }

    // The grid that clicks are converted on; clears the list (an engine
    // install does this, so a re-install drops every hole).
    void reset(const BlackHoleGrid& grid);

    // The nearest grid point of (x, y), clamped to the grid.
    static int32_t nearestPoint(const BlackHoleGrid& grid, float x, float y);

    // A hole at the plane point (x, y): with cursor set into record 0, else
    // into the first free record of 1..64. Returns the active count after the
    // change, or 0 (and changes nothing) when all 64 records are in use or no
    // grid is set.
    int place(float x, float y, bool cursor, BlackHoleSize size);

    // 1-based index of the first placed hole whose click lies within squared
    // distance (icon + 1) · 0.0004 m² of (x, y), or -1.
    int find(float x, float y) const;

    // Removes the first placed hole within its pick radius of (x, y); the
    // later ones move up. True when one was removed.
    bool remove(float x, float y);

    // The easy mode turned off: record 0 only.
    void removeCursor();

    // The start state: record 0 at point 0 with size 0, every other record
    // at point -1 with size -1.
    void clear();

    // Cursor hole (when active) plus placed holes. Lock-free read.
    int activeCount() const { return active_.load(std::memory_order_acquire); }

    BlackHoleRecords snapshot() const;

private:
    int findLocked(float x, float y) const;
    void recount();

    mutable std::mutex mutex_;
    BlackHoleRecords records_;   // guarded by mutex_
    BlackHoleGrid grid_;         // guarded by mutex_
    std::atomic<int> active_{0}; // written under mutex_
};

} // namespace sonavirex::engine
