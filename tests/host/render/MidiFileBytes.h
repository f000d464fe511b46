#pragma once

// Standard MIDI File bytes built by hand, so tests can write exactly the file they
// mean, damaged ones included.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>

namespace quorvel::test {

inline std::string bigEndianBytes(std::uint32_t value, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i)
        s += char((value >> (8 * i)) & 0xFF);
    return s;
}

inline std::string variableLength(std::uint32_t value)
{
    std::string s(1, char(value & 0x7F));
    while ((value >>= 7) != 0)
        s.insert(s.begin(), char(0x80 | (value & 0x7F)));
    return s;
}

inline std::string smfHeader(std::uint16_t format, std::uint16_t tracks, std::uint16_t division)
{
    return "MThd" + bigEndianBytes(6, 4) + bigEndianBytes(format, 2) + bigEndianBytes(tracks, 2) +
           bigEndianBytes(division, 2);
}

// An event: its delta time in ticks, then its bytes as they stand in the file.
inline std::string smfEvent(std::uint32_t delta, std::initializer_list<int> bytes)
{
    std::string s = variableLength(delta);
    for (int b : bytes)
        s += char(b);
    return s;
}

inline std::string smfEndOfTrack() { return smfEvent(0, {0xFF, 0x2F, 0x00}); }

// A track chunk around event bytes, with the end-of-track event appended.
inline std::string smfTrack(const std::string& events)
{
    const std::string body = events + smfEndOfTrack();
    return "MTrk" + bigEndianBytes(std::uint32_t(body.size()), 4) + body;
}

inline std::string writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

} // namespace quorvel::test
