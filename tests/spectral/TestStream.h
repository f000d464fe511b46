#pragma once

#include "random/RandomStream.h"

namespace quorvel::test {

// The one stream a test program's shifters and generators share, as the engines of
// one instrument instance share theirs; every test case runs in a process of its own,
// so each starts from the seed.
inline RandomStream& testStream()
{
    static RandomStream stream;
    return stream;
}

} // namespace quorvel::test
