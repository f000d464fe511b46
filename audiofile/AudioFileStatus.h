#pragma once

namespace quorvel {

// Why opening or decoding a sound file failed. Zero is success, so callers that only
// need "did it work" can test the value as an integer status.
enum class AudioFileStatus : int {
    ok = 0,
    missing = 1,        // nothing at the path
    unreadable = 2,     // something is there but cannot be read (permissions, a folder)
    notSoundFile = 3,   // the decoder does not recognise or cannot decode the contents
    zeroSampleRate = 4, // the file declares a sample rate of 0 (nothing to convert from)
    tooLong = 5,        // the decoded frames would not fit the limit or the destination
    badTargetRate = 6,  // the requested rate is not a positive finite number
    outOfMemory = 7,    // the decoded buffer could not be allocated
    decodeFailed = 8,   // reading or converting stopped with an error part way
    notOpen = 9,        // a read was asked of a reader that holds no file
};

} // namespace quorvel
