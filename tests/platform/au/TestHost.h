#pragma once

// What the tests need to act as a host: finding the test component through the
// registry, opening it, and buffers to render into.

#include "TestUnit.h"

#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioComponent.h"
#include "platform/au/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

inline AudioComponentDescription testDescription(OSType subtype)
{
    return AudioComponentDescription{testunit::kType, subtype, testunit::kManufacturer, 0, 0};
}

// The test component bundle as the build assembled it.
inline AudioComponent findTestComponent(OSType subtype = testunit::kFactorySubtype)
{
    quorvel::ComponentRegistry::shared().addSearchPath(TEST_COMPONENT_DIR);
    const auto description = testDescription(subtype);
    return AudioComponentFindNext(nullptr, &description);
}

// An open instance of the test component, disposed at the end of the test.
class OpenUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        AudioComponent component = findTestComponent(subtype());
        ASSERT_NE(component, nullptr) << "the test component bundle is not in " TEST_COMPONENT_DIR;
        ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    }
    void TearDown() override
    {
        if (unit != nullptr) {
            EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
        }
    }
    virtual OSType subtype() const { return testunit::kFactorySubtype; }

    AudioUnit unit = nullptr;
};

// Non-interleaved buffers for a render call.
class RenderBuffers {
public:
    RenderBuffers(UInt32 channels, UInt32 frames, bool withMemory = true)
        : storage_(channels), samples_(withMemory ? std::size_t(channels) * frames : 0, -99.0f)
    {
        for (UInt32 c = 0; c < channels; ++c)
            storage_.attach(c, withMemory ? samples_.data() + std::size_t(c) * frames : nullptr, frames);
    }

    AudioBufferList& list() { return storage_.list(); }
    AudioBuffer& buffer(UInt32 c) { return storage_.buffer(c); }
    const Float32* channel(UInt32 c) { return static_cast<const Float32*>(buffer(c).mData); }

private:
    quorvel::AudioBufferListStorage storage_;
    std::vector<Float32> samples_;
};

inline AudioTimeStamp sampleTime(Float64 t)
{
    AudioTimeStamp ts{};
    ts.mSampleTime = t;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    return ts;
}
