#pragma once

#include "platform/au/AudioUnitTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The instrument's parameters by the names users type: the display name in any case
// ("grain size") or the id 0-20.                                               // CT
std::optional<AudioUnitParameterID> findParameter(std::string_view nameOrId);

// "Volume, Grain Size, ..., Smooth": for error messages.                         // CT
std::string parameterNameList();

// Lower-case words for a unit ("decibels", "linear gain", "boolean", ...).      // CT
std::string unitName(UInt32 unit);

// The --list-params table: id, name, unit, range, construction value and the default
// the instrument reports to hosts, one parameter a line, under a heading.       // CT
std::string parameterTable();

} // namespace quorvel
