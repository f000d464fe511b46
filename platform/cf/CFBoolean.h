#pragma once

// The two boolean constants.

#include "platform/cf/CFBase.h"

namespace quorvel::cf {
class BooleanValue;
}

using CFBooleanRef = const quorvel::cf::BooleanValue*;

extern "C" {

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFBooleanGetTypeID();             // CT RT
Boolean CFBooleanGetValue(CFBooleanRef b);  // CT RT: false for null

} // extern "C"
