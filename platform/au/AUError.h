#pragma once

// The framework's error: a status code with a message for the log. Everything the
// framework throws is turned into a status code at the plug-in boundary by
// statusFromException: an AUError gives its code, an allocation failure -108 (memory
// full), a thrown integer its value, anything else -1.

#include "platform/au/AudioUnitTypes.h"

#include <stdexcept>
#include <string>

namespace quorvel {

class AUError : public std::runtime_error {
public:
    explicit AUError(OSStatus status, const std::string& what = "audio unit error")
        : std::runtime_error(what), status_(status)
    {
    }
    OSStatus status() const noexcept { return status_; }  // CT RT

private:
    OSStatus status_;
};

// Call from inside a catch block: the status for the exception being handled. // CT RT
OSStatus statusFromException() noexcept;

// Runs body and answers its status, or the status of what it threw. // CT RT
template <class Body>
OSStatus guardedCall(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return statusFromException();
    }
}

}
