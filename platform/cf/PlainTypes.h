#pragma once

// Fixed-width names that the value layer and the Audio Unit API share, so that the
// records which cross between hosts and plug-ins read the same everywhere.

#include <cstdint>

using OSStatus = std::int32_t;
using UInt8 = std::uint8_t;
using UInt16 = std::uint16_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using SInt8 = std::int8_t;
using SInt16 = std::int16_t;
using SInt32 = std::int32_t;
using SInt64 = std::int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = unsigned char;
using OSType = std::uint32_t;
using UniChar = char16_t;
