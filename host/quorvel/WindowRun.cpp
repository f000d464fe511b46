#include "host/quorvel/WindowRun.h"

#include "host/quorvel/MainWindow.h"
#include "host/quorvel/StandaloneSession.h"
#include "platform/cf/RunLoop.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace quorvel {

namespace {

// Drives the main thread's run loop (the editor's listener, the engine's
// re-initialisations) from Qt's event loop: work posted from any thread wakes a drain
// here, and a timer covers work that falls due later.
class RunLoopDriver {
public:
    explicit RunLoopDriver(RunLoop& loop) : loop_(loop)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { drain(); });
        loop_.setWakeHandler([this] { QMetaObject::invokeMethod(&timer_, [this] { drain(); }, Qt::QueuedConnection); });
    }
    ~RunLoopDriver() { loop_.setWakeHandler({}); }

    void drain()
    {
        loop_.drain(RunLoop::kDefaultMode);
        const double next = loop_.secondsUntilNextWork(RunLoop::kDefaultMode);
        if (next >= 0.0)
            timer_.start(int(next * 1000.0) + 1);
    }

private:
    RunLoop& loop_;
    QTimer timer_;
};

} // namespace

int runWindow(const StandaloneOptions& options, int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QApplication::setDesktopFileName("quorvel");

    RunLoop& loop = RunLoop::current();
    RunLoopDriver driver(loop);
    QPointer<MainWindow> window;
    auto status = [&window](const std::string& line) {
        std::fprintf(stderr, "quorvel: %s\n", line.c_str());
        if (window)
            window->showStatus(QString::fromStdString(line));
    };

    StandaloneSession session(loop, status);
    const auto started = session.start(options);
    if (started != StandaloneSession::StartResult::ok) {
        std::fprintf(stderr, "quorvel: %s\n", session.error().c_str());
        QMessageBox::critical(nullptr, started == StandaloneSession::StartResult::noServer ? "No JACK server" : "Quorvel",
                              QString::fromStdString(session.error()));
        return kStandaloneFailure;
    }

    MainWindow main(session);
    window = &main;
    auto* panel = new QLabel("This build of Quorvel has no editor; use File ▸ Load Sample… and play from the "
                             "computer keyboard (Help ▸ Computer Keyboard).");
    panel->setWordWrap(true);
    panel->setMargin(24);
    panel->setMinimumSize(520, 160);
    main.setCentral(panel);
    main.showStatus(QString("Playing as JACK client '%1' at %2 Hz, %3 frames per period")
                        .arg(QString::fromStdString(session.engine().clientName()))
                        .arg(int(session.engine().sampleRate()))
                        .arg(session.engine().maxFrames()));

    bool serverGone = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (serverGone || !session.engine().serverGone())
            return;
        serverGone = true;
        QMessageBox::critical(&main, "JACK server stopped",
                              "The JACK server stopped. Quorvel keeps its state; start it again once the server runs.");
        main.close();
    });
    watch.start(200);

    main.show();
    const int result = app.exec();
    window = nullptr;
    session.stop();
    return serverGone ? kStandaloneFailure : result;
}

} // namespace quorvel
