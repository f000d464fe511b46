#include "host/quorvel/WindowRun.h"

#include "host/quorvel/MainWindow.h"
#include "host/quorvel/StandaloneSession.h"
#include "host/quorvel/StopSignals.h"
#include "platform/cf/RunLoop.h"
#include "platform/ui/Application.h"
#ifdef QUORVEL_HAVE_EDITOR_LOADER
#include "platform/ui/auview/CocoaViewLoader.h"
#endif

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace quorvel {

namespace {

QIcon applicationIcon()
{
    // Installed, the icon theme has it; in the build tree it lies beside the face.
    QIcon fallback;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto installed = self.parent_path().parent_path() / "share/icons/hicolor/256x256/apps/quorvel.png";
    if (!ec && std::filesystem::exists(installed))
        fallback = QIcon(QString::fromStdString(installed.string()));
#ifdef QUORVEL_BUILD_ICON
    else if (const char* buildTree = QuorvelInstance::buildTreeDirectory(); buildTree != nullptr)
        fallback = QIcon(QString::fromStdString(std::string(buildTree) + "/" + QUORVEL_BUILD_ICON));
#endif
    return QIcon::fromTheme("quorvel", fallback);
}

} // namespace

int runWindow(const StandaloneOptions& options, int argc, char** argv)
{
    // A test may have made the application already.
    std::unique_ptr<QApplication> ownApplication;
    if (QApplication::instance() == nullptr)
        ownApplication = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QApplication::setDesktopFileName("quorvel");
    QApplication::setWindowIcon(applicationIcon());
    // The toolkit drives the main run loop (the editor's listener, the engine's
    // re-initialisations) from Qt's event loop from here on.
    const bool ownToolkit = !ui::Application::exists();
    ui::Application::shared();

    QPointer<MainWindow> window;
    std::string startNote;  // what the start said before there was a window to show it
    auto status = [&window, &startNote](const std::string& line) {
        std::fprintf(stderr, "quorvel: %s\n", line.c_str());
        if (window)
            window->showStatus(QString::fromStdString(line));
        else
            startNote = line;
    };

    int result = kStandaloneOk;
    {
        StandaloneSession session(RunLoop::current(), status);
        // The window comes at once; the connection to JACK is made in the background and
        // the status bar follows it.
        if (session.startInBackground(options) != StandaloneSession::StartResult::ok) {
            std::fprintf(stderr, "quorvel: %s\n", session.error().c_str());
            QMessageBox::critical(nullptr, "Quorvel", QString::fromStdString(session.error()));
            result = kStandaloneFailure;
        } else {
            MainWindow main(session);
            window = &main;
            std::string error = "this build has no editor loader";
#ifdef QUORVEL_HAVE_EDITOR_LOADER
            if (auto editor = ui::openCocoaView(session.instrument().unit(), ui::Size{}, error))
                main.setEditor(std::move(editor));
#endif
            if (!main.hasEditor())
                main.showNoEditor(error);
            main.showStatus("Connecting to JACK…");
            // A last state kept aside or a missing sample matters more than the connection.
            if (!startNote.empty())
                main.showStatus(QString::fromStdString(startNote));

            // A signal quits as closing the window does. A server that stops is the
            // engine's to follow: the window stays, and says so.
            StopSignals::install();
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (StopSignals::requested())
                    main.close();
            });
            watch.start(200);

            main.show();
            const int exitCode = QApplication::exec();
            window = nullptr;
            session.stop();
            result = exitCode;
        }
    }
    if (ownToolkit)
        ui::Application::shutdown();
    return result;
}

} // namespace quorvel
