/*
 * Maps MIDI controllers to instrument parameters, learns new pairs from incoming messages and
 * keeps the map in a property list. target_ has one entry per channel and controller, holding the
 * parameter id plus one, or kNone. decode() reads it for each control change and, while learning_
 * holds an id, also writes it and leaves a report in learnt_. takeLearnt() must then collect that
 * report, because it also drops the parameter's former controllers. The state that decode() shares
 * with the other methods goes through atomics.
 */
#include "host/quorvel/ControllerMap.h"

#include "host/quorvel/StateFolder.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "platform/cf/PropertyList.h"

#include <filesystem>
#include <system_error>

namespace quorvel {

namespace {

constexpr std::uint8_t kFirstFine = 32;  // controllers 32-63 are the fine halves of 0-31

// Puts a whole report into one word, so a single atomic store publishes it. The number takes bits
// 0 to 6, the channel 7 to 10, the id 11 to 18 and the kind the bits from 19. Id 5, channel 2 and
// CC 74 give 10240 + 256 + 74 = 10570 below the kind. takeLearnt() unpacks the same layout.
std::uint32_t pack(ControllerMap::Learnt::Kind kind, std::uint32_t id, const ControllerMap::Controller& c)
{
    return std::uint32_t(kind) << 19 | id << 11 | std::uint32_t(c.channel) << 7 | c.number;
}

// Gives nothing when the key is absent, holds something other than a number, or does not convert
// to an int. The type is checked before the cast because the file may hold any property list
// value.
std::optional<int> integerIn(CFDictionaryRef dictionary, const char* key)
{
    const void* value = CFDictionaryGetValue(dictionary, CFStringMakeConstantString(key));
    int number = 0;
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &number))
        return std::nullopt;
    return number;
}

void setInteger(CFMutableDictionaryRef dictionary, const char* key, int value)
{
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &value);
    CFDictionarySetValue(dictionary, CFStringMakeConstantString(key), number);
    // The dictionary retains the number, so only our own reference is dropped here.
    CFRelease(number);
}

} // namespace

// Null means the controller may be learnt. decode() and assign() both ask here, and
// ownControllersText() lists the same numbers for the user, so a change belongs in both places.
const char* ControllerMap::instrumentsOwn(std::uint8_t number)
{
    switch (number) {
    case 6: return "data entry";
    case 38: return "data entry, fine";
    case 100: return "registered parameter, fine";
    case 101: return "registered parameter";
    case 64: return "sustain";
    case 66: return "sostenuto";
    case 120: return "all sound off";
    case 121: return "reset all controllers";
    case 123: return "all notes off";
    default: return nullptr;
    }
}

const char* ControllerMap::ownControllersText()
{
    return "Sustain (CC 64), sostenuto (CC 66), all sound off (CC 120), reset all controllers (CC 121), "
           "all notes off (CC 123), the registered parameters that set the bend range and the MPE zone "
           "(CC 101, 100, 6, 38) and the pitch wheel are the instrument's own, so they cannot be learnt.";
}

std::string ControllerMap::describe(const Controller& controller)
{
    // Channels are 0 to 15 in memory and 1 to 16 for the user: channel 0 with number 74 reads
    // "channel 1, CC 74".
    return "channel " + std::to_string(controller.channel + 1) + ", CC " + std::to_string(controller.number);
}

std::string ControllerMap::defaultPath() { return StateFolder::path() + "/controllers.plist"; }

// Fills set and answers true only when the message moves a learnt parameter; on false, set is
// untouched.
bool ControllerMap::decode(const MidiMessage& message, ParameterSet* set)
{
    if ((message.status & 0xF0) != 0xB0)
        return false;  // only control changes; the pitch wheel is the instrument's
    const Controller controller{message.channel(), std::uint8_t(message.data1 & 0x7F)};
    const std::uint8_t value = message.data2 & 0x7F;
    if (instrumentsOwn(controller.number) != nullptr) {
        // A refused controller is reported but learning stays on, so the next one moved can still
        // be taken.
        if (learning_.load(std::memory_order_relaxed) >= 0)
            learnt_.store(pack(Learnt::Kind::refused, 0, controller), std::memory_order_release);
        return false;
    }
    const std::size_t at = slot(controller.channel, controller.number);

    // Learning: the controller that moves first is taken at once, so that its own
    // movement already sets the parameter.
    if (int id = learning_.load(std::memory_order_relaxed); id >= 0) {
        // Succeeds only if learning_ still holds the id just read, so a cancelLearning() or a
        // learn() for another parameter in between is respected.
        if (learning_.compare_exchange_strong(id, -1, std::memory_order_acq_rel)) {
            // Replaces whatever this controller moved before. The parameter's older controllers
            // keep working until takeLearnt() drops them.
            target_[at].store(std::uint8_t(id + 1), std::memory_order_relaxed);
            // A newly learnt coarse controller counts as 7-bit until its fine half is heard.
            if (controller.number < kFirstFine)
                fine_[std::size_t(controller.channel) * 32 + controller.number] = false;
            learnt_.store(pack(Learnt::Kind::learnt, std::uint32_t(id), controller), std::memory_order_release);
        }
    }

    std::uint8_t target = target_[at].load(std::memory_order_relaxed);
    // Over 0-127, or over 0-16383 for a pair that has sent its fine half.
    std::uint32_t position = value;
    std::uint32_t top = 127;
    // A controller's own assignment comes first: one from 32 to 63 that was learnt itself works as
    // a plain 7-bit controller, not as a fine half.
    if (target != kNone) {
        if (controller.number < kFirstFine) {
            const std::size_t pair = std::size_t(controller.channel) * 32 + controller.number;
            coarse_[pair] = value;
            if (fine_[pair]) {
                // A new coarse value starts its fine half at 0, as MIDI has it.
                position = std::uint32_t(value) << 7;
                top = 16383;
            }
        }
    } else if (controller.number >= kFirstFine && controller.number < kFirstFine + 32) {
        // The fine half of a learned coarse controller.
        const std::uint8_t coarse = controller.number - kFirstFine;
        // The fine half has no assignment of its own and follows the controller 32 below it: CC 33
        // refines CC 1 on the same channel.
        target = target_[slot(controller.channel, coarse)].load(std::memory_order_relaxed);
        if (target == kNone)
            return false;
        const std::size_t pair = std::size_t(controller.channel) * 32 + coarse;
        // From now on the coarse half is scaled to 14 bits as well, so both halves share one
        // range.
        fine_[pair] = true;
        // Joins the last coarse value with this one: coarse 64 and fine 5 give 64 × 128 + 5 =
        // 8197, about 0.5003 of 16383.
        position = std::uint32_t(coarse_[pair]) << 7 | value;
        top = 16383;
    } else {
        return false;
    }

    const AudioUnitParameterID id = target - 1;
    set->id = id;
    if (isSwitchParameter(id))
        set->value = position * 2 > top ? 1.0f : 0.0f;  // on from 64 (8192 of 16383)
    else
        set->value = float(double(position) / double(top));
    return true;
}

std::optional<ControllerMap::Controller> ControllerMap::controllerOf(AudioUnitParameterID id) const
{
    // Undoes slot(): slot 202 is channel 1, number 74. If two controllers hold the id, the lowest
    // slot is the one found.
    for (std::size_t at = 0; at < kSlots; ++at)
        if (target_[at].load(std::memory_order_relaxed) == id + 1)
            return Controller{std::uint8_t(at / 128), std::uint8_t(at % 128)};
    return std::nullopt;
}

void ControllerMap::dropOthers(AudioUnitParameterID id, std::size_t keep)
{
    for (std::size_t at = 0; at < kSlots; ++at) {
        if (at == keep)
            continue;
        // Set anew for each slot, because a failed exchange overwrites it with the value found.
        // The exchange clears a slot only if it still holds this id, so one that decode() has just
        // given to another parameter survives.
        std::uint8_t expected = std::uint8_t(id + 1);
        target_[at].compare_exchange_strong(expected, kNone, std::memory_order_relaxed);
    }
}

bool ControllerMap::assign(AudioUnitParameterID id, const Controller& controller, std::string* error)
{
    if (id >= kNumberOfParameters || controller.channel > 15 || controller.number > 127) {
        if (error != nullptr)
            *error = "there is no parameter " + std::to_string(id) + " or no " + describe(controller);
        return false;
    }
    if (const char* own = instrumentsOwn(controller.number)) {
        if (error != nullptr)
            *error = "CC " + std::to_string(controller.number) + " (" + own +
                     ") is the instrument's own and cannot be learnt";
        return false;
    }
    const std::size_t at = slot(controller.channel, controller.number);
    // The new slot is set before the old ones are cleared, so the parameter is not without a
    // controller in between.
    target_[at].store(std::uint8_t(id + 1), std::memory_order_relaxed);
    dropOthers(id, at);
    return true;
}

// kSlots is one past the last slot, so nothing is kept.
void ControllerMap::clear(AudioUnitParameterID id) { dropOthers(id, kSlots); }

void ControllerMap::learn(AudioUnitParameterID id)
{
    // Clears an old report before learning starts; otherwise it could be taken for the answer to
    // this request.
    learnt_.store(0, std::memory_order_relaxed);
    learning_.store(int(id), std::memory_order_release);
}

void ControllerMap::cancelLearning() { learning_.store(-1, std::memory_order_release); }

std::optional<AudioUnitParameterID> ControllerMap::learning() const
{
    const int id = learning_.load(std::memory_order_acquire);
    return id >= 0 ? std::optional<AudioUnitParameterID>(AudioUnitParameterID(id)) : std::nullopt;
}

ControllerMap::Learnt ControllerMap::takeLearnt()
{
    // The exchange empties the report as it reads it, so each is handed out once.
    const std::uint32_t packed = learnt_.exchange(0, std::memory_order_acq_rel);
    Learnt learnt;
    learnt.kind = Learnt::Kind(packed >> 19 & 3);
    learnt.id = packed >> 11 & 0xFF;
    learnt.controller = Controller{std::uint8_t(packed >> 7 & 0x0F), std::uint8_t(packed & 0x7F)};
    // decode() sets only the new slot; the search for the parameter's older ones is done here.
    if (learnt.kind == Learnt::Kind::learnt)
        dropOthers(learnt.id, slot(learnt.controller.channel, learnt.controller.number));
    return learnt;
}

bool ControllerMap::load(const std::string& path, std::string* error)
{
    // The map is emptied first, so a missing file gives an empty map and counts as success.
    for (auto& t : target_)
        t.store(kNone, std::memory_order_relaxed);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true;
    std::string reason;
    CFPropertyListRef tree = PropertyList::readFile(path, &reason);
    if (tree == nullptr) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    bool ok = CFGetTypeID(tree) == CFDictionaryGetTypeID();
    const void* list = ok ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(tree), CFSTR("Controllers")) : nullptr;
    // A root that is not a dictionary left list null above, so this one test covers both cases.
    ok = list != nullptr && CFGetTypeID(list) == CFArrayGetTypeID();
    const auto array = static_cast<CFArrayRef>(list);
    for (CFIndex i = 0; ok && i < CFArrayGetCount(array); ++i) {
        const void* entry = CFArrayGetValueAtIndex(array, i);
        if (entry == nullptr || CFGetTypeID(entry) != CFDictionaryGetTypeID()) {
            ok = false;
            break;
        }
        const auto dictionary = static_cast<CFDictionaryRef>(entry);
        const auto id = integerIn(dictionary, "Parameter");
        const auto channel = integerIn(dictionary, "Channel");
        const auto number = integerIn(dictionary, "Controller");
        // The order matters: the optionals are read only once all three are known to be present.
        // assign() also refuses the instrument's own controllers, so an entry for CC 64 makes the
        // file malformed. Of two entries for one parameter the later wins.
        ok = id && channel && number && *id >= 0 && *id < int(kNumberOfParameters) && *channel >= 1 &&
             *channel <= 16 && *number >= 0 && *number <= 127 &&
             assign(AudioUnitParameterID(*id), Controller{std::uint8_t(*channel - 1), std::uint8_t(*number)}, nullptr);
    }
    // The array and its entries belong to the tree, so it is released only after the loop.
    CFRelease(tree);
    if (!ok) {
        // One bad entry discards the whole map, including the entries already assigned.
        for (auto& t : target_)
            t.store(kNone, std::memory_order_relaxed);
        if (error != nullptr)
            *error = "the controller mapping '" + path + "' is malformed; the controllers start unlearnt";
    }
    return ok;
}

bool ControllerMap::save(const std::string& path, std::string* error) const
{
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // Goes by parameter, so the entries come out in id order and unlearnt parameters are left out.
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id) {
        const auto controller = controllerOf(id);
        if (!controller)
            continue;
        CFMutableDictionaryRef entry =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        setInteger(entry, "Parameter", int(id));
        setInteger(entry, "Channel", controller->channel + 1);
        setInteger(entry, "Controller", controller->number);
        // For the reader of the file; loading goes by the id.
        CFStringRef name = CFStringCreateWithCString(nullptr, kParameters[id].name, kCFStringEncodingUTF8);
        CFDictionarySetValue(entry, CFSTR("Name"), name);
        CFRelease(name);
        CFArrayAppendValue(list, entry);
        CFRelease(entry);
    }
    CFMutableDictionaryRef tree =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(tree, CFSTR("Controllers"), list);
    CFRelease(list);
    std::error_code ec;
    // An error here is not reported by itself; if the folder cannot be made, writing the file
    // fails and gives the reason.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string reason;
    const bool written = PropertyList::writeFile(path, tree, &reason);
    CFRelease(tree);
    if (!written && error != nullptr)
        *error = "the controller mapping was not saved: " + reason;
    return written;
}

} // namespace quorvel
