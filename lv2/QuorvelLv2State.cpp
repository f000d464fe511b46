// The plug-in's state beyond its ports: the sample's path (through the host's path
// mapping, so a project moves between machines with its files) and the loop bounds.
// The parameters travel with the control ports; the sample data itself never does,
// except for a take of the audio inputs: saving writes it as a WAV file into the
// project (the host's state:makePath), the one file the plug-in ever writes, and from
// then on the state names that file as it would any sample.

#include "lv2/QuorvelLv2.h"

#include "lv2/Lv2Features.h"
#include "audiofile/TakeWriter.h"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace quorvel::lv2 {

namespace {

void freePath(const LV2_Feature* const* features, char* path)
{
    if (const auto* f = static_cast<const LV2_State_Free_Path*>(findFeature(features, LV2_STATE__freePath)))
        f->free_path(f->handle, path);
    else
        std::free(path);
}

std::int32_t asInt(std::uint32_t frames)
{
    return std::int32_t(std::min<std::uint32_t>(frames, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

LV2_State_Status QuorvelLv2::save(LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t,
                                  const LV2_Feature* const* features)
{
    std::string path;
    std::int32_t loop[2] = {0, 0};
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (record_.loaded && isCapturePath(record_.path) && !take_.empty())
            keepTake(features);
        path = record_.path;
        loop[0] = asInt(record_.loopStart);
        loop[1] = asInt(record_.loopStop);
    }
    if (path.empty())
        return LV2_STATE_SUCCESS;

    const auto* mapPath = static_cast<const LV2_State_Map_Path*>(findFeature(features, LV2_STATE__mapPath));
    char* abstract = mapPath != nullptr ? mapPath->abstract_path(mapPath->handle, path.c_str()) : nullptr;
    const char* stored = abstract != nullptr ? abstract : path.c_str();
    const std::uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    LV2_State_Status status =
        store(handle, urids_.sample, stored, std::strlen(stored) + 1, urids_.atomPath, flags);
    if (abstract != nullptr)
        freePath(features, abstract);
    if (status == LV2_STATE_SUCCESS)
        status = store(handle, urids_.loopStart, &loop[0], sizeof loop[0], urids_.atomInt, flags);
    if (status == LV2_STATE_SUCCESS)
        status = store(handle, urids_.loopEnd, &loop[1], sizeof loop[1], urids_.atomInt, flags);
    return status;
}

void QuorvelLv2::keepTake(const LV2_Feature* const* features)
{
    const auto* makePath = static_cast<const LV2_State_Make_Path*>(findFeature(features, LV2_STATE__makePath));
    if (makePath == nullptr) {
        lv2_log_warning(&logger_, "Quorvel: the host offers no place for files in its projects (state:makePath), so "
                                  "the take %s is not saved; it plays until the project is closed\n",
                        record_.path.c_str());
        return;
    }
    // capture:2026-05-01T14:03:27 becomes capture-2026-05-01T14-03-27.wav.
    std::string name = record_.path;
    std::replace(name.begin(), name.end(), ':', '-');
    name += ".wav";
    char* file = makePath->path(makePath->handle, name.c_str());
    if (file == nullptr) {
        lv2_log_error(&logger_, "Quorvel: the host gave no path for the take %s; it is not saved\n",
                      record_.path.c_str());
        return;
    }
    const std::string path = file;
    freePath(features, file);
    if (const std::string error = writeStereoFloatWav(path, take_, rate_); !error.empty()) {
        lv2_log_error(&logger_, "Quorvel: the take is not saved: %s\n", error.c_str());
        return;
    }
    lv2_log_note(&logger_, "Quorvel: the take %s is saved with the project as %s\n", record_.path.c_str(),
                 path.c_str());
    record_.path = path;
    take_ = {};
}

LV2_State_Status QuorvelLv2::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t,
                                     const LV2_Feature* const* features)
{
    // A preset holds parameters only: without a sample the one playing stays.
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    const void* value = retrieve(handle, urids_.sample, &size, &type, &flags);
    if (value == nullptr || type != urids_.atomPath || size == 0)
        return LV2_STATE_SUCCESS;
    const auto* text = static_cast<const char*>(value);
    const std::string stored(text, strnlen(text, size));

    auto loopValue = [&](LV2_URID key) -> std::optional<std::uint32_t> {
        std::size_t n = 0;
        std::uint32_t t = 0;
        std::uint32_t f = 0;
        const void* v = retrieve(handle, key, &n, &t, &f);
        if (v == nullptr || t != urids_.atomInt || n != sizeof(std::int32_t))
            return std::nullopt;
        std::int32_t frames = 0;
        std::memcpy(&frames, v, sizeof frames);
        return frames < 0 ? 0 : std::uint32_t(frames);
    };
    // Without both bounds (a state written by hand) the whole sample loops.
    const auto loopStart = loopValue(urids_.loopStart);
    const auto loopStop = loopValue(urids_.loopEnd);
    const bool keepLoop = loopStart && loopStop;

    const auto* mapPath = static_cast<const LV2_State_Map_Path*>(findFeature(features, LV2_STATE__mapPath));
    char* absolute = mapPath != nullptr ? mapPath->absolute_path(mapPath->handle, stored.c_str()) : nullptr;
    const std::string path = absolute != nullptr ? std::string(absolute) : stored;
    if (absolute != nullptr)
        freePath(features, absolute);

    // Decoded here, and handed to the instrument through its own hand-over, which a
    // render on the audio thread takes at the start of a slice: hosts restore presets
    // beside a running run() (Ardour does, from its GUI thread). Nothing the audio
    // thread reads is touched; the flag makes run() ask the worker for the record. The
    // worker a host may lend to restore is left alone: jalv 1.6 lends one it has not
    // started.
    loadSample(path, keepLoop, loopStart.value_or(0), loopStop.value_or(0), true);
    restored_.store(true, std::memory_order_release);
    return LV2_STATE_SUCCESS;
}

} // namespace quorvel::lv2
