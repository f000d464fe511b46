/*
 * Links the names and numbers users type to parameter ids, and turns the parameter table back into
 * text. Lookup tries display names before numbers, while the name list and the printed table walk
 * the same kParameters array, so all three follow an edit to it. No state is kept between calls.
 */
#include "host/render/ParameterNames.h"

#include "plugin/QuorvelParameters.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace quorvel {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // std::tolower needs a value in the unsigned char range, so each byte is cast first; a
    // negative char would be undefined behaviour.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<AudioUnitParameterID> findParameter(std::string_view nameOrId)
{
    for (const ParameterSpec& p : kParameters)
        if (equalIgnoringCase(nameOrId, p.name))
            return p.id;
    unsigned id = 0;
    const auto [end, ec] = std::from_chars(nameOrId.data(), nameOrId.data() + nameOrId.size(), id);
    // Only a number that uses up the whole text counts: "7" is id 7, while "7x" stops early and
    // "-1" does not parse as unsigned.
    if (ec == std::errc() && end == nameOrId.data() + nameOrId.size() && !nameOrId.empty() &&
        id < kNumberOfParameters)
        return AudioUnitParameterID(id);
    return std::nullopt;
}

std::string parameterNameList()
{
    std::string list;
    for (const ParameterSpec& p : kParameters) {
        if (!list.empty())
            list += ", ";
        list += p.name;
    }
    return list;
}

std::string unitName(UInt32 unit)
{
    switch (unit) {
    case kAudioUnitParameterUnit_Generic: return "generic";
    case kAudioUnitParameterUnit_Boolean: return "boolean";
    case kAudioUnitParameterUnit_Percent: return "percent";
    case kAudioUnitParameterUnit_Seconds: return "seconds";
    case kAudioUnitParameterUnit_Hertz: return "hertz";
    case kAudioUnitParameterUnit_Decibels: return "decibels";
    case kAudioUnitParameterUnit_LinearGain: return "linear gain";
    default: return "unit " + std::to_string(unit);
    }
}

std::string parameterTable()
{
    std::string table = "id  name             unit         range      value   reported default\n";
    char line[128];
    for (const ParameterSpec& p : kParameters) {
        // The field widths line up with the heading above, so change both together.
        std::snprintf(line, sizeof line, "%2u  %-16s %-12s %.1f-%.1f    %-7g %g\n", unsigned(p.id), p.name,
                      unitName(p.unit).c_str(), double(kParameterMinimum), double(kParameterMaximum),
                      double(p.constructionValue), double(p.reportedDefault));
        table += line;
    }
    return table;
}

} // namespace quorvel
