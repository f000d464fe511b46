#pragma once

// Draws typed values from a fuzzer's bytes, front to back; once the bytes run out
// every draw answers 0, so a short input is simply a short run.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvel::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::size_t left() const { return size_ - at_; }

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = (w << 8) | byte();
        return w;
    }
    // Any bit pattern, NaN and infinities included.
    float anyFloat()
    {
        const std::uint32_t bits = word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // The next `count` bytes (fewer if the input ends first).
    const std::uint8_t* take(std::size_t& count)
    {
        if (count > left())
            count = left();
        const std::uint8_t* p = data_ + at_;
        at_ += count;
        return p;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace quorvel::fuzz
