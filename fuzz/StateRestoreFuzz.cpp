// A saved state from arbitrary bytes: the property-list reader, then the instrument's
// restore, then a save and the XML writer again. Nothing may crash, leak or hang.

#include "fuzz/FuzzInstrument.h"
#include "platform/cf/PropertyList.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel;
    std::string error;
    CFPropertyListRef tree = PropertyList::createFromXML(data, size, &error);
    if (tree == nullptr)
        return 0;
    fuzz::FuzzInstrument& instrument = fuzz::FuzzInstrument::prepared();
    AudioUnitSetProperty(instrument.unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &tree,
                         sizeof tree);
    CFRelease(tree);

    CFPropertyListRef saved = nullptr;
    UInt32 bytes = sizeof saved;
    if (AudioUnitGetProperty(instrument.unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved,
                             &bytes) == noErr &&
        saved != nullptr) {
        if (CFDataRef xml = PropertyList::createXML(saved, &error))
            CFRelease(xml);
        CFRelease(saved);
    }
    instrument.render(64);
    return 0;
}
