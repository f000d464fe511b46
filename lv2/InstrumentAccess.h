#pragma once

// Extension data the plug-in answers beside the LV2 interfaces, for hosts built into
// this project and for tests: the instrument instance a plug-in instance drives, to be
// read through the instance API (its envelope build counters, say). Not named in the
// plug-in's description; hosts that do not ask never see it.

#include "platform/au/AudioUnitTypes.h"

#include <lv2/core/lv2.h>

namespace quorvel::lv2 {

inline constexpr const char* kInstrumentAccessUri = "https://quorvel.org/lv2/quorvel#instrumentAccess";

struct InstrumentAccess {
    AudioUnit (*unit)(LV2_Handle instance);  // CT
};

} // namespace quorvel::lv2
