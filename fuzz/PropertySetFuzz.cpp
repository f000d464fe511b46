// The instrument's custom properties set and read with arbitrary payloads and sizes,
// in any order, with slices rendered in between: every answer is a status, every
// sample stays finite.

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzInstrument.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFString.h"
#include "plugin/QuorvelProperties.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The fuzz target picks an entry by its position here, so reordering or adding entries changes
// what a stored input does. The list mixes the instrument's own properties with standard ones
// whose answers carry references.
const AudioUnitPropertyID kProperties[] = {
    quorvel::kQuorvelProperty_ReverseAudioData, quorvel::kQuorvelProperty_AudioData,
    quorvel::kQuorvelProperty_FilePath,         quorvel::kQuorvelProperty_LoopBounds,
    quorvel::kQuorvelProperty_FilePathLength,   kAudioUnitProperty_MIDIOutputCallbackInfo,
    kAudioUnitProperty_MIDIOutputCallback,      kAudioUnitProperty_CocoaUI,
};

} // namespace

// Each step spends one byte on the choice: the low two bits pick the action, the bits above them
// the property, and the top bit says whether a scope byte follows. For example 0x84 is a set (0x84
// & 3 is 0) of entry 1 (33 % 8), the audio data, in a scope read from the next byte. At most 32
// steps run, fewer when the input ends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel;
    fuzz::FuzzInput input(data, size);
    fuzz::FuzzInstrument& instrument = fuzz::FuzzInstrument::prepared();
    const AudioUnit unit = instrument.unit();
    bool noteOn = false;
    for (int step = 0; step < 32 && !input.empty(); ++step) {
        const std::uint8_t op = input.byte();
        const AudioUnitPropertyID id = kProperties[(op >> 2) % std::size(kProperties)];
        const AudioUnitScope scope = (op & 0x80) ? AudioUnitScope(input.byte() % 4) : kAudioUnitScope_Global;
        switch (op & 3) {
        case 0: {  // a set with a payload of arbitrary bytes and size
            std::size_t length = input.word() % 65536;
            const std::uint8_t* bytes = input.take(length);
            if (id == kQuorvelProperty_FilePath || id == kAudioUnitProperty_MIDIOutputCallback) {
                // These carry references; a host hands over a real one, of any size.
                CFStringRef path = createCFString(std::string(reinterpret_cast<const char*>(bytes), length));
                // Bytes that make no string give null; an empty string takes its place, so the set
                // and the release below both get a real reference.
                if (path == nullptr)
                    path = createCFString("");
                // The reference itself is the data, not a pointer to it. The size told is either
                // the true one or 0 to 16, so a length of 40 claims 6 bytes.
                AudioUnitSetProperty(unit, id, scope, 0, path, UInt32(input.byte() % 2 ? sizeof path : length % 17));
                CFRelease(path);
            } else {
                // The payload gets a heap block of exactly its own size, so a memory checker can
                // notice a read past its end.
                const std::vector<std::uint8_t> payload(bytes, bytes + length);
                const void* p = payload.empty() ? nullptr : payload.data();
                if (id == kQuorvelProperty_AudioData && scope == kAudioUnitScope_Global)
                    instrument.setAudioData(p, UInt32(payload.size()));
                else
                    AudioUnitSetProperty(unit, id, scope, 0, p, UInt32(payload.size()));
            }
            break;
        }
        case 1: {  // a read into a buffer of any size
            std::vector<std::uint8_t> buffer(input.byte() % 40);
            UInt32 capacity = UInt32(buffer.size());
            void* out = buffer.empty() ? nullptr : buffer.data();
            // Some answers hand over references that the caller releases.
            if (AudioUnitGetProperty(unit, id, scope, 0, out, &capacity) == noErr) {
                // The call rewrites capacity with the size it answered, so the references are
                // taken out only when the whole structure came back.
                if (id == kAudioUnitProperty_CocoaUI && capacity >= sizeof(AudioUnitCocoaViewInfo)) {
                    AudioUnitCocoaViewInfo info;
                    std::memcpy(&info, buffer.data(), sizeof info);
                    if (info.mCocoaAUViewBundleLocation != nullptr)
                        CFRelease(info.mCocoaAUViewBundleLocation);
                    if (info.mCocoaAUViewClass[0] != nullptr)
                        CFRelease(info.mCocoaAUViewClass[0]);
                } else if (id == kAudioUnitProperty_MIDIOutputCallbackInfo && capacity >= sizeof(CFArrayRef)) {
                    CFArrayRef names;
                    std::memcpy(&names, buffer.data(), sizeof names);
                    CFRelease(names);
                }
            }
            UInt32 infoSize = 0;
            Boolean writable = false;
            AudioUnitGetPropertyInfo(unit, id, scope, 0, &infoSize, &writable);
            break;
        }
        case 2:  // a sample of a few frames, the editor's way
            instrument.handOverSample(1 + input.word() % 8192);
            break;
        case 3:
            // The note lies in 36 to 95 and the velocity in 1 to 127; a velocity of 0 would end a
            // note instead. One note is started per input, and later steps change properties while
            // it is held.
            if (!noteOn)
                MusicDeviceMIDIEvent(unit, 0x90, 36 + input.byte() % 60, 1 + input.byte() % 127, 0);
            noteOn = true;
            instrument.render(1 + input.word() % fuzz::FuzzInstrument::kMaxFrames);
            break;
        }
    }
    // A last full slice renders whatever the final steps changed, also when no step rendered.
    instrument.render(fuzz::FuzzInstrument::kMaxFrames);
    return 0;
}
