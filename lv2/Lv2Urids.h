/*
 * Asks the host's map for the integer behind each URI during construction, so that the audio
 * thread compares atom types, property keys and option keys as plain integers. The map itself is
 * not kept.
 */
#pragma once

// The URIDs the plug-in and its UI use, mapped once at instantiation.

#include "lv2/QuorvelLv2Uris.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/buf-size/buf-size.h>

namespace quorvel::lv2 {

struct Lv2Urids {
    explicit Lv2Urids(const LV2_URID_Map& map)
    {
        auto m = [&](const char* uri) { return map.map(map.handle, uri); };
        // Handled like atomObject when events are read, so objects of either type reach the patch
        // code.
        atomBlank = m(LV2_ATOM__Blank);
        atomObject = m(LV2_ATOM__Object);
        atomSequence = m(LV2_ATOM__Sequence);
        atomPath = m(LV2_ATOM__Path);
        atomString = m(LV2_ATOM__String);
        atomBool = m(LV2_ATOM__Bool);
        atomInt = m(LV2_ATOM__Int);
        atomLong = m(LV2_ATOM__Long);
        atomFloat = m(LV2_ATOM__Float);
        atomDouble = m(LV2_ATOM__Double);
        atomUrid = m(LV2_ATOM__URID);
        atomEventTransfer = m(LV2_ATOM__eventTransfer);
        midiEvent = m(LV2_MIDI__MidiEvent);
        patchSet = m(LV2_PATCH__Set);
        patchGet = m(LV2_PATCH__Get);
        patchProperty = m(LV2_PATCH__property);
        patchValue = m(LV2_PATCH__value);
        sample = m(kSampleUri);
        loopStart = m(kLoopStartUri);
        loopEnd = m(kLoopEndUri);
        grainDisplay = m(kGrainDisplayUri);
        // Type of the grain display's value, sent as raw bytes.
        atomChunk = m(LV2_ATOM__Chunk);
        // Compared with option keys, as is freeWheeling, not with atom types.
        maxBlockLength = m(LV2_BUF_SIZE__maxBlockLength);
        freeWheeling = m(LV2_CORE__freeWheeling);
    }

    // These fields have no initialisers: one added here without a mapping in the constructor holds
    // an indeterminate number.
    LV2_URID atomBlank, atomObject, atomSequence, atomPath, atomString, atomBool, atomInt, atomLong, atomFloat, atomDouble,
        atomUrid, atomEventTransfer;
    LV2_URID midiEvent;
    LV2_URID patchSet, patchGet, patchProperty, patchValue;
    LV2_URID sample, loopStart, loopEnd;
    LV2_URID grainDisplay, atomChunk;
    LV2_URID maxBlockLength;
    LV2_URID freeWheeling;
};

} // namespace quorvel::lv2
