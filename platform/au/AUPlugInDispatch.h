#pragma once

// The glue between the instance API and an AUBase subclass: the plug-in interface a
// factory function hands out, and the Component Manager style entry. Both catch
// everything a unit throws and answer its status (see AUError.h).
//
// A plug-in exports them like this:
//
//   QUORVEL_AU_FACTORY(MyUnit, MyUnitFactory)       // base calls only
//   QUORVEL_AU_ENTRY(MyUnit, MyUnitEntry)           // every call, music-device ones too
//
// MyUnit needs a constructor taking the AudioComponentInstance.

#include "platform/au/AUBase.h"
#include "platform/au/AUError.h"
#include "platform/au/AudioComponent.h"

#include <cstddef>
#include <mutex>
#include <new>

namespace quorvel {

// The lock held around construction through an entry function (process-wide). // CT
std::mutex& componentOpenMutex();

// Serves one entry request (anything but open and close) on a unit. // CT RT
OSStatus dispatchEntryRequest(ComponentParameters* params, AUBase* unit) noexcept;

// The plug-in interface block: the record the host sees, followed by the unit.
struct AUPlugInBlock {
    AudioComponentPlugInInterface interface;
    AUBase* unit = nullptr;
    AUBase* (*construct)(void* storage, AudioComponentInstance instance) = nullptr;
    void (*release)(AUPlugInBlock* block) = nullptr;
    void* storage = nullptr;
};
static_assert(offsetof(AUPlugInBlock, interface) == 0, "the host's interface pointer is the block's address");

// Lookups: the base calls (initialise, uninitialise, property information, get and set
// property, get and set parameter, reset, add and remove property listener with and
// without user data, render), and the same plus the music-device calls. // CT
AudioComponentMethod lookupBaseMethod(SInt16 selector);
AudioComponentMethod lookupMusicDeviceMethod(SInt16 selector);

// Open and close of a plug-in block. // CT
OSStatus openPlugInBlock(void* self, AudioComponentInstance instance);
OSStatus closePlugInBlock(void* self);

// A new plug-in interface block for Unit; the host's Close frees it. // CT
template <class Unit>
AudioComponentPlugInInterface* makePlugInInterface(AudioComponentMethod (*lookup)(SInt16)) noexcept
{
    struct Block {
        AUPlugInBlock header;
        alignas(Unit) unsigned char storage[sizeof(Unit)];
    };
    auto* block = new (std::nothrow) Block;
    if (block == nullptr)
        return nullptr;
    block->header.interface = AudioComponentPlugInInterface{openPlugInBlock, closePlugInBlock, lookup, nullptr};
    block->header.storage = block->storage;
    block->header.construct = [](void* storage, AudioComponentInstance instance) -> AUBase* {
        return new (storage) Unit(instance);
    };
    block->header.release = [](AUPlugInBlock* header) { delete reinterpret_cast<Block*>(header); };
    return &block->header.interface;
}

// The Component Manager style entry for Unit: open constructs it under the open lock,
// close destroys it, everything else goes to dispatchEntryRequest. // CT RT
template <class Unit>
OSStatus componentEntry(ComponentParameters* params, void* storage) noexcept
{
    if (params == nullptr)
        return kAudio_ParamError;
    if (params->what == kComponentOpenSelect) {
        if (params->count < 1 || params->args == nullptr || params->args[0] == nullptr)
            return kAudio_ParamError;
        auto instance = *static_cast<const AudioComponentInstance*>(params->args[0]);
        return guardedCall([&]() -> OSStatus {
            std::lock_guard<std::mutex> lock(componentOpenMutex());
            auto unit = std::make_unique<Unit>(instance);
            unit->PostConstructor();
            SetComponentInstanceStorage(instance, static_cast<AUBase*>(unit.release()));
            return noErr;
        });
    }
    if (params->what == kComponentCloseSelect) {
        auto* unit = static_cast<AUBase*>(storage);
        if (unit == nullptr)
            return noErr;
        return guardedCall([&]() -> OSStatus {
            unit->PreDestructor();
            delete unit;
            return noErr;
        });
    }
    return dispatchEntryRequest(params, static_cast<AUBase*>(storage));
}

}

#define QUORVEL_AU_FACTORY(UnitClass, FactoryName)                                                        \
    extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface* FactoryName(         \
        const AudioComponentDescription*)                                                                  \
    {                                                                                                      \
        return quorvel::makePlugInInterface<UnitClass>(quorvel::lookupBaseMethod);                        \
    }

#define QUORVEL_AU_MUSIC_DEVICE_FACTORY(UnitClass, FactoryName)                                           \
    extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface* FactoryName(         \
        const AudioComponentDescription*)                                                                  \
    {                                                                                                      \
        return quorvel::makePlugInInterface<UnitClass>(quorvel::lookupMusicDeviceMethod);                 \
    }

#define QUORVEL_AU_ENTRY(UnitClass, EntryName)                                                            \
    extern "C" __attribute__((visibility("default"))) OSStatus EntryName(ComponentParameters* params,     \
                                                                         void* storage)                    \
    {                                                                                                      \
        return quorvel::componentEntry<UnitClass>(params, storage);                                       \
    }
