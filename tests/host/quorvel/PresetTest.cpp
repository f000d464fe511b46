// The standalone's presets: the factory presets and the user's own through the Presets
// menu, Save Preset… with its name dialog, the file it writes as quorvel-render reads
// it, and the preset files and names that are refused.

#include "../render/RunProgram.h"
#include "../render/SoundFiles.h"
#include "ScratchFolder.h"

#include "host/common/QuorvelInstance.h"
#include "host/quorvel/PresetLibrary.h"
#include "host/quorvel/PresetMenu.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "platform/cf/PropertyList.h"
#include "plugin/FactoryPresets.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;

constexpr int kRate = 48000;

// Gives each test an open instrument with a sample and a loop, a preset menu in a window, and a
// data folder of its own, so presets saved by one test or by the user are never listed in another.
class PresetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        // Interleaved stereo: 2 * 48000 / 2 = 48000 values are 24000 frames, half a second.
        samples.resize(2 * kRate / 2);
        // i / 2 is an integer division that gives the frame: values 6 and 7 are both frame 3, so
        // left and right carry the same 220 Hz sine.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.5 * std::sin(2 * M_PI * 220 * double(i / 2) / kRate));
        // The same sound goes to a file and to the instrument, since quorvel-render needs a real
        // file to read.
        writeStereoFloatWav(samplePath, kRate, samples);
        ASSERT_TRUE(instrument.open()) << instrument.error();
        ASSERT_TRUE(instrument.initialize(kRate, 256)) << instrument.error();
        ASSERT_TRUE(instrument.handOverSample(samples, samplePath, loop)) << instrument.error();
        // addMenu() does not take the menu over; it belongs to the window through its parent.
        window.menuBar()->addMenu(menu);
        window.show();
    }

    // What a click on the item does: the menu is filled as it opens, then the action fires.
    void choose(const QString& item)
    {
        // Emits the signal by name without popping the menu up. It has to come before actions() is
        // read, or a preset saved since the last time would be missing from the list.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        for (QAction* action : menu->actions())
            if (action->text().remove('&') == item) {
                action->trigger();
                return;
            }
        // Does not end the test; the checks after choose() still run and fail on their own
        // account.
        ADD_FAILURE() << "no menu item '" << item.toStdString() << "'";
    }

    // All values in the order of their ids. One that cannot be read becomes NAN, which equals
    // nothing, itself included, so a comparison with such a list fails instead of passing
    // unnoticed.
    std::vector<float> parameters()
    {
        std::vector<float> values;
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            values.push_back(instrument.parameter(id).value_or(NAN));
        return values;
    }

    // A failed ASSERT in here leaves this helper only, not the test that called it; it keeps the
    // empty bounds from being read.
    void expectSampleKept()
    {
        EXPECT_EQ(instrument.samplePath(), samplePath) << "a preset leaves the sample alone";
        const auto bounds = instrument.loopBounds();
        ASSERT_TRUE(bounds);
        EXPECT_EQ(bounds->start, loop.start);
        EXPECT_EQ(bounds->stop, loop.stop);
    }

    // Members are built in this order and destroyed in reverse: samplePath needs dir, and the
    // menu, which goes with the window, is gone before the instrument and the status list it was
    // given.
    ScratchFolder dir;
    std::string samplePath = dir.file("sample.wav");
    std::vector<float> samples;
    LoopRange loop{1000, 9000};
    QuorvelInstance instrument;
    QStringList status;
    QMainWindow window;
    PresetMenu* menu = new PresetMenu(instrument, [this](const QString& s) { status << s; }, &window);
};

// Presets are chosen through the menu as a user would, then compared with the values
// presetValues() gives for them.
TEST_F(PresetTest, EveryFactoryPresetSetsAllParametersAndKeepsTheSample)
{
    for (const FactoryPreset& preset : factoryPresets()) {
        SCOPED_TRACE(preset.label);
        // The same odd value everywhere first, so that a parameter the preset leaves out stands
        // out at 0.123 instead of keeping the right value from the preset before.
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            ASSERT_TRUE(instrument.setParameter(id, 0.123f));
        choose(preset.label);
        const auto expected = presetValues(preset);
        EXPECT_EQ(parameters(), std::vector<float>(expected.begin(), expected.end()));
        expectSampleKept();
    }
    // The last message names the last preset of the loop, so this line changes when a factory
    // preset is added at the end.
    EXPECT_EQ(status.back().toStdString(), "Preset Octave Ring");
}

// Goes the whole way round: save through the dialog, look into the file, load it again through the
// menu, and have another program read it.
TEST_F(PresetTest, SavePresetAsksForANameListsThePresetAndBringsItsParametersBack)
{
    ASSERT_TRUE(instrument.setParameter(kParam_Volume, 0.7f));
    ASSERT_TRUE(instrument.setParameter(kParam_Pitch, 0.3f));
    const auto saved = parameters();

    // The name dialog, answered through the keyboard as a user would.
    QTimer answerer;
    // The modal dialog holds choose() up until it is answered, so the answer has to come from a
    // timer that fires inside the dialog's own event loop. It looks every 20 ms until the dialog
    // is the active modal window.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            // Stopped before the typing, so that no further timeout enters the name a second time.
            answerer.stop();
            QLineEdit* field = dialog->findChild<QLineEdit*>();
            QTest::keyClicks(field, "Slow Pad");
            QTest::keyClick(field, Qt::Key_Return);
        }
    });
    // Has to run before choose(), which does not return while the dialog is open.
    answerer.start(20);
    choose("Save Preset…");
    const std::string file = dir.file("data") + "/quorvel/presets/Slow Pad.plist";
    ASSERT_TRUE(std::filesystem::exists(file)) << status.join("; ").toStdString();

    // Parameters only: no sample, no loop, and the name as the state's.
    CFPropertyListRef state = PropertyList::readFile(file, nullptr);
    ASSERT_NE(state, nullptr);
    const auto dictionary = static_cast<CFDictionaryRef>(state);
    EXPECT_FALSE(CFDictionaryContainsKey(dictionary, CFSTR("Path")));
    EXPECT_FALSE(CFDictionaryContainsKey(dictionary, CFSTR("LoopIndexes")));
    // The dictionary keeps ownership of the name, so it is copied into text before the state is
    // released.
    const void* name = CFDictionaryGetValue(dictionary, CFSTR("name"));
    char text[64] = {};
    ASSERT_TRUE(name != nullptr && CFStringGetCString(static_cast<CFStringRef>(name), text, sizeof text,
                                                      kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "Slow Pad");
    CFRelease(state);

    // Moves the parameters away from the saved values. Without this, the check after choosing Slow
    // Pad would pass even if loading did nothing.
    choose("Init");
    EXPECT_NE(parameters(), saved);
    choose("Slow Pad");
    EXPECT_EQ(parameters(), saved);
    expectSampleKept();

    // quorvel-render plays it over a sample of its own and keeps its values.
    const auto render = runProgram(QUORVEL_RENDER_PROGRAM,
                                   {"--state", file, "--sample", samplePath, "--out", dir.file("out.wav"), "--note",
                                    "0:60:100:0.2", "--length", "0.3", "--quiet", "--save-state", dir.file("after.plist")});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    // A fresh instrument reads the state quorvel-render wrote, so the values can only come from
    // that file and not from the fixture's instrument.
    QuorvelInstance reader;
    ASSERT_TRUE(reader.open() && reader.initialize(kRate, 256) && reader.restoreState(dir.file("after.plist")))
        << reader.error();
    EXPECT_EQ(reader.parameter(kParam_Volume), 0.7f);
    EXPECT_EQ(reader.parameter(kParam_Pitch), 0.3f);
}

TEST_F(PresetTest, NamesThatCannotBeFilesAreRefusedWithAReason)
{
    // No name at all, a name that would lead into another folder, and one that would make a hidden
    // file.
    for (const char* name : {"", "a/b", ".hidden"}) {
        SCOPED_TRACE(name);
        // Emptied for each name, so that exactly one message below means this name was refused
        // with one reason.
        status.clear();
        EXPECT_FALSE(menu->savePreset(name));
        ASSERT_EQ(status.size(), 1);
        EXPECT_THAT(status.front().toStdString(), HasSubstr("name"));
    }
    // The data folder is new for each test, so the presets folder would exist only if a refused
    // save had made it.
    EXPECT_FALSE(std::filesystem::exists(PresetLibrary::folder())) << "nothing was written";
}

// Each case starts from a good preset and breaks a single thing, so the reason reported can be
// tied to that one change.
TEST_F(PresetTest, FilesThatHoldNoQuorvelParametersAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(PresetLibrary::save(instrument, "good", nullptr, nullptr));
    const std::string good = PresetLibrary::pathOf("good");
    CFPropertyListRef state = PropertyList::readFile(good, nullptr);
    ASSERT_NE(state, nullptr);

    // Copies the good state, lets change() alter the copy and writes it to a file. The copy is
    // shallow, but the changes replace or remove whole entries, so the original stays good for the
    // next case.
    auto variant = [&](const std::string& name, const std::function<void(CFMutableDictionaryRef)>& change) {
        CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(state));
        change(copy);
        const std::string path = dir.file(name + ".plist");
        EXPECT_TRUE(PropertyList::writeFile(path, copy, nullptr));
        CFRelease(copy);
        return path;
    };
    const UInt8 truncated[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0, 0};
    const std::vector<std::pair<std::string, std::string>> cases{
        {variant("other", [](CFMutableDictionaryRef d) {
             const SInt64 other = 0x6f746872;
             CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &other);
             CFDictionarySetValue(d, CFSTR("subtype"), number);
             // The dictionary holds a reference of its own, so the test gives up the one from
             // CFNumberCreate.
             CFRelease(number);
         }),
         "another instrument"},
        {variant("none", [](CFMutableDictionaryRef d) { CFDictionaryRemoveValue(d, CFSTR("data")); }),
         "holds no parameters"},
        {variant("short", [&](CFMutableDictionaryRef d) {
             CFDataRef data = CFDataCreate(nullptr, truncated, sizeof truncated);
             CFDictionarySetValue(d, CFSTR("data"), data);
             CFRelease(data);
         }),
         "malformed"},
        {dir.file("missing.plist"), "missing.plist"},
    };
    // The files were written while the list was being built, so the good state is no longer
    // needed.
    CFRelease(state);

    // Set after the good preset was saved, so the broken files carry the earlier Volume, and one
    // that was applied in part could show up in the comparison.
    ASSERT_TRUE(instrument.setParameter(kParam_Volume, 0.25f));
    const auto before = parameters();
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(PresetLibrary::applyFile(instrument, path, &error));
        EXPECT_THAT(error, HasSubstr(reason));
        // Compared after every case with the values from before the first, so a refusal must leave
        // all parameters alone, not just Volume.
        EXPECT_EQ(parameters(), before);
    }
}

} // namespace
} // namespace quorvel::test
