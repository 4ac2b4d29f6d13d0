#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace sonavirex::platform {

// Engine and device buffers are 64-byte aligned (a cache line, and the widest
// vector load) and zero-filled when they are made.
inline constexpr size_t kBufferAlignment = 64;

// Null when the size overflows or memory is exhausted. Zero bytes still give a
// valid, distinct allocation.
void* alignedAllocZeroed(size_t bytes);
void alignedFree(void* block);

// An owned, aligned, zero-filled array of trivially copyable values, made once
// at install and never resized on the real-time path.
template <typename T>
class AlignedArray {
    static_assert(std::is_trivially_copyable_v<T>, "buffers hold plain values");

public:
    AlignedArray() = default;
    ~AlignedArray() { reset(); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    AlignedArray(AlignedArray&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    AlignedArray& operator=(AlignedArray&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }

    // Replaces the contents with count zeroed values; false (and empty) when
    // count * sizeof(T) overflows or memory is exhausted.
    bool allocate(size_t count) {
        reset();
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) {
            return false;
        }
        data_ = static_cast<T*>(alignedAllocZeroed(count * sizeof(T)));
        if (data_ == nullptr) {
            return false;
        }
        size_ = count;
        return true;
    }

    void reset() {
        alignedFree(data_);
        data_ = nullptr;
        size_ = 0;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace sonavirex::platform
