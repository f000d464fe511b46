#pragma once

#include "host/quorvel/CaptureTakes.h"

#include <QObject>

#include <functional>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QStatusBar;
class QTimer;

namespace quorvel {

class StandaloneSession;

// The window's Capture and MPE controls: File ▸ Capture (Ctrl+R) records the JACK
// inputs, File ▸ Save Take… keeps an unsaved take as a WAV file, MIDI ▸ MPE plays an
// MPE controller; the status bar shows the input level while capturing and the
// unsaved take after.                                                         // CT
class CaptureActions : public QObject {
public:
    using Status = std::function<void(const QString&)>;

    CaptureActions(StandaloneSession& session, Status status, QMainWindow* window);

    void addCaptureItems(QMenu* file);
    void addMpeItem(QMenu* midi);
    // The level and take read-out, where the window puts it among its own.
    void addStatusItem(QStatusBar* bar);

    QAction* captureAction() const { return capture_; }  // CT
    QAction* mpeAction() const { return mpe_; }          // CT
    CaptureTakes& takes() { return takes_; }             // CT

private:
    void setCapturing(bool on);
    void setMpe(bool on);
    void saveTake();
    void follow();

    StandaloneSession& session_;
    Status status_;
    QMainWindow* window_;
    CaptureTakes takes_;
    QAction* capture_ = nullptr;
    QAction* saveTake_ = nullptr;
    QAction* mpe_ = nullptr;
    QLabel* level_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace quorvel
