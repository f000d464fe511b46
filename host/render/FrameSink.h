#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

// Where rendered frames go (a sound file, or nowhere for a benchmark).
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool write(const float* interleaved, std::size_t frames) = 0;   // CT
    virtual std::string lastError() const = 0;                               // CT
};

} // namespace quorvel
