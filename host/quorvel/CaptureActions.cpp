/*
 * Builds the window's capture and MPE controls and keeps them in step with the engine by polling.
 * A 50 ms timer drives follow(), which asks CaptureTakes for a finished take, passes its line to
 * the status callback and refreshes the save item and the level label. Toggling Capture only
 * switches the engine; the take itself arrives through a later poll.
 */
#include "host/quorvel/CaptureActions.h"

#include "host/quorvel/StandaloneSession.h"
#include "platform/au/AudioComponent.h"
#include "plugin/QuorvelProperties.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

namespace quorvel {

CaptureActions::CaptureActions(StandaloneSession& session, Status status, QMainWindow* window)
    : QObject(window), session_(session), status_(std::move(status)), window_(window),
      takes_(session.instrument(), session.engine())
{
    // Must exist before the timer starts: follow() writes to the label without a null check,
    // whereas the menu actions may still be null then.
    level_ = new QLabel(window);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { follow(); });
    timer_->start(50);
}

void CaptureActions::addCaptureItems(QMenu* file)
{
    capture_ = file->addAction("&Capture");
    capture_->setCheckable(true);
    capture_->setShortcut(QKeySequence("Ctrl+R"));
    capture_->setToolTip("Records the JACK inputs in_left and in_right; the take becomes the sample when it stops");
    connect(capture_, &QAction::toggled, this, [this](bool on) { setCapturing(on); });
    saveTake_ = file->addAction("Save &Take…", this, [this] { saveTake(); });
    saveTake_->setEnabled(false);
}

void CaptureActions::addStatusItem(QStatusBar* bar) { bar->addPermanentWidget(level_); }

void CaptureActions::addMpeItem(QMenu* midi)
{
    mpe_ = midi->addAction("&MPE");
    mpe_->setCheckable(true);
    mpe_->setToolTip("Plays an MPE controller: channel 1 moves every note, channels 2 to 16 each their own");
    UInt32 on = 0;
    UInt32 size = sizeof on;
    if (AudioUnitGetProperty(session_.instrument().unit(), kQuorvelProperty_MpeMode, kAudioUnitScope_Global, 0, &on,
                             &size) == noErr)
        mpe_->setChecked(on != 0);
    // Connected after the setChecked() above, so that showing the instrument's present mode does
    // not write it back and announce it.
    connect(mpe_, &QAction::toggled, this, [this](bool on) { setMpe(on); });
}

void CaptureActions::setCapturing(bool on)
{
    session_.engine().setCapturing(on);
    if (on)
        status_("Capturing from " + QString::fromStdString(session_.engine().portName(JackEngine::kCaptureLeftPort)) +
                " and " + QString::fromStdString(session_.engine().portName(JackEngine::kCaptureRightPort)) +
                "; Ctrl+R again stops");
    // Refreshes the level text at once instead of at the next tick.
    follow();
}

void CaptureActions::setMpe(bool on)
{
    const UInt32 value = on ? 1 : 0;
    AudioUnitSetProperty(session_.instrument().unit(), kQuorvelProperty_MpeMode, kAudioUnitScope_Global, 0, &value,
                         sizeof value);
    status_(on ? "MPE on: channel 1 is the manager channel, 2 to 16 carry one note each"
               : "MPE off: every channel plays as it is");
}

void CaptureActions::saveTake()
{
    // Each colon becomes a hyphen, so a name such as "capture:x" is offered as "capture-x.wav".
    const QString name = QString::fromStdString(takes_.takeName()).replace(':', '-') + ".wav";
    const QString path = QFileDialog::getSaveFileName(window_, "Save Take", name, "WAV files (*.wav)");
    // An empty path means the dialog was cancelled; the take stays unsaved.
    if (path.isEmpty())
        return;
    if (takes_.save(path.toStdString()))
        status_("Saved the take as " + path + "; the state now names it");
    else
        status_(QString::fromStdString(takes_.error()));
    // After a successful save this greys out Save Take at once; after a failure the take is still
    // held and the item stays enabled.
    follow();
}

void CaptureActions::follow()
{
    const std::string line = takes_.poll();
    if (!line.empty()) {
        // A take that filled the buffer ends with the switch still on: it goes off.
        if (capture_ != nullptr && capture_->isChecked() && !session_.engine().capture().recording())
            capture_->setChecked(false);
        // Switching the action off above runs setCapturing() and a nested follow(), which polls
        // again; the line is already in a local, so it is still shown.
        status_(QString::fromStdString(line));
    }
    if (saveTake_ != nullptr)
        saveTake_->setEnabled(takes_.hasUnsavedTake());
    level_->setText(QString::fromStdString(takes_.levelText()));
}

} // namespace quorvel
