// The window of quorvel under Qt's offscreen platform (and, for its picture, a virtual
// X server): the editor in it, the computer keyboard, the File menu's state files,
// quitting by closing it, the window without a server.

#include "JackProbe.h"
#include "StandaloneFixture.h"

#include "host/quorvel/MainWindow.h"
#include "host/quorvel/StandaloneSession.h"
#include "host/quorvel/WindowRun.h"
#include "platform/cf/RunLoop.h"
#include "plugin/QuorvelParameters.h"
#ifdef QUORVEL_HAVE_EDITOR_LOADER
#include "platform/ui/auview/CocoaViewLoader.h"
#endif

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <filesystem>

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;

// Gives each test a running JACK server and in-process options from StandaloneFixture. A failed
// assertion in SetUp keeps the test body from running, so the tests can rely on the server being
// there.
class StandaloneWindowTest : public ::testing::Test, public StandaloneFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ready()) << "jackd did not start:\n" << server.log();
        useInProcess();
    }

    StandaloneOptions options() const { return inProcessOptions(); }

    // The session's status lines, as the window would show them.
    std::vector<std::string> statusLines;
};

// Fills the window's centre either with the editor opened on the session's own instrument or, in a
// build without the loader, with a notice. The window takes over the editor. A failed assertion
// leaves only this function, not the calling test.
void openEditorInto(MainWindow& window, StandaloneSession& session)
{
#ifdef QUORVEL_HAVE_EDITOR_LOADER
    std::string error;
    auto editor = ui::openCocoaView(session.instrument().unit(), ui::Size{}, error);
    ASSERT_NE(editor, nullptr) << error;
    window.setEditor(std::move(editor));
#else
    (void)session;
    window.showNoEditor("this build has no editor loader");
#endif
}

TEST_F(StandaloneWindowTest, TheWindowHoldsTheEditorAtItsSizeAndIsPictured)
{
    writeSampleAndState();
    // Declared before the window, so the window and the editor working on this session's
    // instrument are destroyed first.
    StandaloneSession session(RunLoop::current(), [&](const std::string& l) { statusLines.push_back(l); });
    ASSERT_EQ(session.start(options()), StandaloneSession::StartResult::ok) << session.error();
    ASSERT_TRUE(session.openState(statePath)) << session.error();
    MainWindow window(session);
    openEditorInto(window, session);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

#ifdef QUORVEL_HAVE_EDITOR_LOADER
    ASSERT_TRUE(window.hasEditor());
    const QWidget* face = window.centralWidget();
    EXPECT_EQ(face->width(), 1050) << "the face's width";
    EXPECT_EQ(window.width(), face->width()) << "the window is as wide as the face";
#endif
    EXPECT_EQ(window.menuBar()->actions().size(), 4) << "File, MIDI, Presets, Help";
    EXPECT_THAT(window.statusBar()->findChildren<QLabel*>().back()->text().toStdString(), HasSubstr("xruns: "));

    const QImage picture = window.grab().toImage();
    // The variable lets runs on different platforms keep their pictures side by side instead of
    // overwriting one file.
    const char* name = std::getenv("QUORVEL_WINDOW_PICTURE");
    const std::string folder = std::string(QUORVEL_BINARY_DIR) + "/pictures/quorvel";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + (name != nullptr ? name : "window-offscreen.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
    // Something is drawn: far more than a handful of colours.
    QSet<QRgb> colours;
    // Looks at every fourth pixel both ways, one in sixteen; a row 1050 pixels wide gives 263
    // samples. A blank window would stay far below the 50 colours asked for.
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 50) << path;
}

TEST_F(StandaloneWindowTest, ComputerKeysPlayWhileTheWindowHasFocus)
{
    writeSampleAndState();
    OutputCapture capture(server.openClient("capture"), 4.0, JackTestServer::kRate);
    StandaloneSession session(RunLoop::current(), [&](const std::string& l) { statusLines.push_back(l); });
    ASSERT_EQ(session.start(options()), StandaloneSession::StartResult::ok) << session.error();
    ASSERT_TRUE(session.openState(statePath)) << session.error();
    jack_client_t* control = server.openClient("control");
    ASSERT_NE(control, nullptr);
    // A separate client makes the connections, since JACK lets a client connect ports it does not
    // own. The session must have started by now, or its output ports would not exist.
    ASSERT_EQ(jack_connect(control, quorvelPort("out_left").c_str(), capture.leftPort().c_str()), 0);
    ASSERT_EQ(jack_connect(control, quorvelPort("out_right").c_str(), capture.rightPort().c_str()), 0);

    MainWindow window(session);
    openEditorInto(window, session);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Records for at least the given time and returns the RMS of the left channel. The time is
    // turned into whole cycles, rounded down: at a rate of 48000 and a period of 512, 100 ms would
    // be 4800 / 512, so 9 cycles.
    auto soundOfNextCycles = [&](int milliseconds) {
        const std::size_t wanted = std::size_t(milliseconds) * JackTestServer::kRate / 1000 / JackTestServer::kPeriod;
        const std::size_t before = capture.cyclesRecorded();
        capture.start();
        // qWaitFor keeps handling this thread's events while it waits, so the window and session
        // go on working. After 20 seconds it gives up and the expectation fails.
        EXPECT_TRUE(QTest::qWaitFor([&] { return capture.cyclesRecorded() >= before + wanted; }, 20000));
        capture.stop();
        const auto cycles = capture.cycles();
        // front and back below need at least one cycle; without any, the result counts as silence.
        if (cycles.empty())
            return 0.0;
        // The length runs from the first cycle's offset to the end of the last one, so the last
        // cycle's own frames have to be added.
        return rms(capture.left().data() + cycles.front().offset,
                   cycles.back().offset + cycles.back().frames - cycles.front().offset);
    };
    EXPECT_EQ(soundOfNextCycles(100), 0.0) << "silent before a key";

    QWidget* target = window.centralWidget();
    QTest::keyPress(target, Qt::Key_Right);  // octave up: the lower row's C is C4
    QTest::keyRelease(target, Qt::Key_Right);
    EXPECT_THAT(window.statusBar()->findChildren<QLabel*>().front()->text().toStdString(),
                HasSubstr("keys: C4, velocity 100"));
    QTest::keyPress(target, Qt::Key_Z);
    // Measured while Z is still held down; the release comes only afterwards.
    EXPECT_GT(soundOfNextCycles(400), 1e-3) << "the key plays the sample";
    QTest::keyRelease(target, Qt::Key_Z);
    jack_client_close(control);
}

TEST_F(StandaloneWindowTest, SaveStateAndOpenStateRoundTripIntoTheRecentStates)
{
    writeSampleAndState();
    StandaloneSession session(RunLoop::current(), [&](const std::string& l) { statusLines.push_back(l); });
    ASSERT_EQ(session.start(options()), StandaloneSession::StartResult::ok) << session.error();
    MainWindow window(session);
    ASSERT_TRUE(session.openState(statePath));
    const std::string saved = dir.file("saved.plist");
    ASSERT_TRUE(window.saveStateFile(QString::fromStdString(saved)));
    // Moves the volume away from the saved value, so the check after reopening cannot pass unless
    // the file was really read back.
    ASSERT_TRUE(session.instrument().setParameter(kParam_Volume, 0.1f));

    window.openStateFile(QString::fromStdString(saved));
    EXPECT_EQ(session.instrument().parameter(kParam_Volume), kStateVolume);
    EXPECT_EQ(session.instrument().samplePath(), samplePath);
    // The saved file was both written and opened but is listed once, ahead of the state opened
    // before it.
    EXPECT_EQ(session.recentStates().paths(), (std::vector<std::string>{saved, statePath}));
    // Relies on File being the first menu and the recent states its first submenu; reordering
    // either breaks the lookup.
    QMenu* recent = window.menuBar()->actions().front()->menu()->findChildren<QMenu*>().front();
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_THAT(recent->actions().front()->text().toStdString(), HasSubstr("saved.plist"));

    window.openStateFile(QString::fromStdString(dir.file("missing.plist")));
    EXPECT_THAT(window.statusBar()->currentMessage().toStdString(), HasSubstr("missing.plist"));
}

TEST_F(StandaloneWindowTest, ClosingTheWindowQuitsAndKeepsTheState)
{
    bool closed = false;
    QTimer closer;
    // runWindow blocks until the window is gone and never hands it out, so a timer firing inside
    // its event loop has to find the window among the top-level widgets and close it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<QMainWindow*>(w); main != nullptr && main->isVisible()) {
                closed = main->close();
                closer.stop();
            }
    });
    closer.start(100);
    char name[] = "quorvel";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(runWindow(options(), 1, argv), 0);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(std::filesystem::exists(autosavePath()));
}

TEST_F(StandaloneWindowTest, WithoutAServerTheWindowComesAtOnceSaysSoAndConnectsWhenOneStarts)
{
    // The late server must start under this same name, as it is the one the program looks for
    // through the variable.
    const std::string name = JackTestServer::unusedName();
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    std::unique_ptr<JackTestServer> late;
    QStringList seen;
    bool closed = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* main = qobject_cast<QMainWindow*>(w);
            if (main == nullptr || !main->isVisible())
                continue;
            const QString message = main->statusBar()->currentMessage();
            // Keeps each message once per run of equal ones, as polling every 20 ms sees the same
            // text many times. The list also explains a failure.
            if (seen.isEmpty() || seen.back() != message)
                seen << message;
            // The window is there without a server; once it has said so, a server starts.
            if (!late && message.contains("no JACK server is running", Qt::CaseInsensitive)) {
                // Created once, guarded by the null check above, and owned outside the callback so
                // that the server outlives runWindow.
                late = std::make_unique<JackTestServer>(dir.path().string(), JackTestServer::kRate, JackTestServer::kPeriod, name);
                ASSERT_TRUE(late->ready()) << late->log();
            }
            if (late && message.startsWith("Playing as JACK client")) {
                watcher.stop();
                closed = main->close();
            }
        }
    });
    watcher.start(20);
    // Ends the event loop after a minute, so a window that never connects fails the test instead
    // of hanging it.
    QTimer::singleShot(60000, [] { QApplication::exit(3); });
    char program[] = "quorvel";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(runWindow(options(), 1, argv), 0) << seen.join(" | ").toStdString();
    EXPECT_TRUE(closed) << seen.join(" | ").toStdString();
    // The watcher matched the text in any case; here one single message must both begin with the
    // notice and promise to connect later.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& m) {
        return m.startsWith("No JACK server is running") && m.contains("quorvel connects as soon as one runs");
    })) << seen.join(" | ").toStdString();
}

} // namespace
} // namespace quorvel::test
