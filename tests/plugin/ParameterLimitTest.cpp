// Whatever a host or a saved state sends, every parameter holds a value of its range:
// values beyond it are taken at the nearer end, and NaN is never stored (the call
// answers the invalid-value error, a restore keeps the value the parameter had).
#include "QuorvelHarness.h"

#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"

#include <bit>
#include <limits>

namespace qtest {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Sent {
    float value;
    OSStatus status;
    float stored;   // NaN: the value held before
};
constexpr Sent kSent[] = {{-1.0f, noErr, 0.0f},  {2.0f, noErr, 1.0f},   {kNaN, kAudioUnitErr_InvalidParameterValue, kNaN},
                          {kInf, noErr, 1.0f},   {-kInf, noErr, 0.0f},  {1e30f, noErr, 1.0f},
                          {-0.0f, noErr, 0.0f},  {0.37f, noErr, 0.37f}, {1.0f, noErr, 1.0f}};

class ParameterLimitTest : public QuorvelFixture {};

TEST_F(ParameterLimitTest, EverySetIsClampedToTheTableAndNaNIsRefused)
{
    for (const ParameterSpec& p : kParameters) {
        for (const Sent& s : kSent) {
            SCOPED_TRACE(::testing::Message() << p.name << " = " << s.value);
            setParameter(p.id, 0.25f);
            EXPECT_EQ(AudioUnitSetParameter(unit, p.id, kAudioUnitScope_Global, 0, s.value, 0), s.status);
            EXPECT_EQ(parameter(p.id), std::isnan(s.stored) ? 0.25f : s.stored);
        }
    }
}

// A saved state with values outside the table: the restore applies the others and
// limits them the same way.
TEST_F(ParameterLimitTest, ARestoredStateIsLimitedTheSameWay)
{
    for (const ParameterSpec& p : kParameters)
        setParameter(p.id, 0.25f);
    CFPropertyListRef saved = nullptr;
    UInt32 size = sizeof saved;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &size), noErr);

    // The global scope's 21 parameters, each sent one of the values above in turn.
    std::vector<UInt8> bytes;
    auto word = [&bytes](UInt32 w) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(UInt8(w >> shift));
    };
    word(kAudioUnitScope_Global);
    word(0);
    word(UInt32(kNumberOfParameters));
    for (const ParameterSpec& p : kParameters) {
        word(p.id);
        word(std::bit_cast<UInt32>(kSent[p.id % std::size(kSent)].value));
    }
    CFMutableDictionaryRef state =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(saved));
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CFDictionarySetValue(state, CFSTR("data"), data);
    CFRelease(data);
    CFRelease(saved);
    CFPropertyListRef restored = state;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &restored,
                                   sizeof restored),
              noErr);
    ::testing::internal::GetCapturedStdout();
    CFRelease(state);

    for (const ParameterSpec& p : kParameters) {
        const Sent& s = kSent[p.id % std::size(kSent)];
        EXPECT_EQ(parameter(p.id), std::isnan(s.stored) ? 0.25f : s.stored) << p.name << " restored from " << s.value;
    }
}

} // namespace
} // namespace qtest
