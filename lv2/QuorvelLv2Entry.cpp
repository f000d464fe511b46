// The plug-in's LV2 descriptor and its extension interfaces: thin functions that hand
// each call to its QuorvelLv2 instance.

#include "lv2/InstrumentAccess.h"
#include "lv2/QuorvelLv2.h"

#include <cstring>

namespace {

using quorvel::lv2::QuorvelLv2;

// The handle is the pointer create() returned, so casting it back is all that is needed to reach
// the instance.
QuorvelLv2* self(LV2_Handle h) { return static_cast<QuorvelLv2*>(h); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features)
{
    // The caller is a C host, which an exception must not reach; it becomes the same null that
    // create() returns for a failed start.
    try {
        return QuorvelLv2::create(rate, bundlePath, features);
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle h, uint32_t port, void* data) { self(h)->connectPort(port, data); }
void activate(LV2_Handle h) { self(h)->activate(); }
void run(LV2_Handle h, uint32_t frames) { self(h)->run(frames); }
void deactivate(LV2_Handle) {}
// The host owns the instance through its handle and gives it up here; the handle is dangling
// afterwards.
void cleanup(LV2_Handle h) { delete self(h); }

LV2_Worker_Status work(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data)
{
    // Decoding allocates and can throw; the host then gets an error status instead.
    try {
        return self(h)->work(respond, handle, size, data);
    } catch (...) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}

LV2_Worker_Status workResponse(LV2_Handle h, uint32_t size, const void* data)
{
    // No catch here, unlike work(): whatever this calls on the audio thread must not throw.
    return self(h)->workResponse(size, data);
}

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                      const LV2_Feature* const* features)
{
    // Copying the path into a string can throw, for instance.
    try {
        return self(h)->save(store, handle, flags, features);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                         const LV2_Feature* const* features)
{
    try {
        return self(h)->restore(retrieve, handle, flags, features);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

AudioUnit instrumentUnit(LV2_Handle h) { return self(h)->instrumentUnit(); }

const void* extensionData(const char* uri)
{
    // Static, because the host keeps the returned pointer after this call. The null is the
    // optional end_run, so hosts skip it.
    static const LV2_Worker_Interface worker{work, workResponse, nullptr};
    static const LV2_State_Interface state{save, restore};
    static const quorvel::lv2::InstrumentAccess instrument{instrumentUnit};
    if (std::strcmp(uri, LV2_WORKER__interface) == 0)
        return &worker;
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;
    if (std::strcmp(uri, quorvel::lv2::kInstrumentAccessUri) == 0)
        return &instrument;
    // Null tells the host that the extension is not supported.
    return nullptr;
}

// Filled by position, so the order must follow LV2_Descriptor.
const LV2_Descriptor descriptor{quorvel::lv2::kPluginUri, instantiate, connectPort, activate, run,
                                deactivate, cleanup, extensionData};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null: 0 yields the plug-in, 1 ends the search.
    return index == 0 ? &descriptor : nullptr;
}
