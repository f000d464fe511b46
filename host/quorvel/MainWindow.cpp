/*
 * Turns key events into MIDI for the engine and offers the session's file, capture and controller
 * actions as menus. A filter on the whole application picks out keys aimed at this window,
 * keyboard_ turns them into messages, and send() queues those for the next audio cycle; held keys
 * are let go when the window stops being active. Menu handlers work on the shared session and
 * report through showStatus(). A sample is loaded by the editor's own button when one is found,
 * otherwise it is decoded here and handed to the instrument.
 */
#include "host/quorvel/MainWindow.h"

#include "host/quorvel/CaptureActions.h"
#include "host/quorvel/ControllersDialog.h"
#include "host/quorvel/PresetMenu.h"
#include "host/quorvel/StandaloneSession.h"
#include "audiofile/DecodedAudio.h"
#include "platform/ui/HostWidget.h"
#include "platform/ui/PushButton.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>

#include <filesystem>

namespace quorvel {

namespace {

constexpr const char* kStateFilter = "Quorvel states (*.plist);;All files (*)";

// The computer-keyboard name of a key event: what the key types, or an arrow.
std::optional<ComputerKeyboard::Key> keyboardKeyOf(const QKeyEvent& event)
{
    // Shift is not in this mask, so Shift+A still counts as the key A.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;  // shortcuts stay shortcuts
    const int key = event.key();
    // Qt's letter codes are consecutive, so the offset gives the lower-case character: Key_C is
    // Key_A + 2 and becomes U'c'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return ComputerKeyboard::Key(U'a' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return ComputerKeyboard::Key(U'0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Comma: return U',';
    case Qt::Key_Period: return U'.';
    case Qt::Key_Semicolon: return U';';
    case Qt::Key_Slash: return U'/';
    case Qt::Key_BracketLeft: return U'[';
    case Qt::Key_BracketRight: return U']';
    case Qt::Key_Equal: return U'=';
    case Qt::Key_Left: return ComputerKeyboard::kOctaveDown;
    case Qt::Key_Right: return ComputerKeyboard::kOctaveUp;
    case Qt::Key_Down: return ComputerKeyboard::kVelocityDown;
    case Qt::Key_Up: return ComputerKeyboard::kVelocityUp;
    default: return std::nullopt;
    }
}

// A read-only field does not count as text input, so keys pressed while it has the focus still
// play notes.
bool isTextInput(QWidget* widget)
{
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
        return !text->isReadOnly();
    return false;
}

} // namespace

MainWindow::MainWindow(StandaloneSession& session) : session_(session)
{
    setWindowTitle("Quorvel");
    // Must come before the status bar is filled: buildMenus() creates captureActions_, which is
    // used a few lines below.
    buildMenus();

    xrunLabel_ = new QLabel(this);
    keyboardLabel_ = new QLabel(this);
    // Permanent widgets stay visible while showMessage() shows a line; ordinary status bar widgets
    // would be hidden by it.
    statusBar()->addPermanentWidget(keyboardLabel_);
    captureActions_->addStatusItem(statusBar());
    statusBar()->addPermanentWidget(xrunLabel_);
    counterTimer_ = new QTimer(this);
    connect(counterTimer_, &QTimer::timeout, this, [this] { updateCounters(); });
    counterTimer_->start(250);
    // Fills the labels now instead of leaving them empty for the first 250 ms. Both labels must
    // exist by this point.
    updateCounters();
    // Knobs follow the hardware controllers that moved their parameters.
    auto* follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, [this] { session_.followControllers(); });
    follow->start(30);

    // Keys reach the window wherever the focus is inside it, except in a text field.
    qApp->installEventFilter(this);
}

// Removed before the members are destroyed, so that events raised while they go no longer enter
// eventFilter().
MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

void MainWindow::setEditor(std::unique_ptr<ui::View> editor)
{
    // Read before the editor is moved into its window, since the pointer is empty afterwards.
    const ui::Size size = editor->frame().size;
    editorWindow_ = std::make_unique<ui::Window>(ui::Rect{0, 0, size.width, size.height}, "Quorvel");
    editorWindow_->setContentView(std::move(editor));
    // The toolkit's window is a widget like any other: as the central widget it is
    // laid out, painted and given events inside this window.
    QWidget* face = editorWindow_->impl().widget.get();
    face->setParent(this);
    face->setFixedSize(int(size.width), int(size.height));
    face->setFocusPolicy(Qt::StrongFocus);
    setCentralWidget(face);
    face->show();
    adjustSize();
    // The hint is taken once the face is the central widget, so it covers the menu bar and status
    // bar as well as the face's fixed size.
    setFixedSize(sizeHint());
}

// Stands in for setEditor(). With no editor window set, loadSample() goes to its own file dialog,
// which is why the text can still point to that menu item.
void MainWindow::showNoEditor(const std::string& reason)
{
    auto* panel = new QLabel(QString::fromStdString(
        "The editor could not be opened (" + reason +
        ").\n\nFile ▸ Load Sample… loads a sound file, and the computer keyboard plays it "
        "(Help ▸ Computer Keyboard)."));
    panel->setWordWrap(true);
    panel->setMargin(24);
    panel->setMinimumSize(640, 180);
    setCentralWidget(panel);
    adjustSize();
    setFixedSize(sizeHint());
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open State…", QKeySequence::Open, this, [this] { openState(); });
    file->addAction("&Save State…", QKeySequence::Save, this, [this] { saveState(); });
    recentMenu_ = file->addMenu("Recent States");
    rebuildRecentMenu();
    file->addSeparator();
    file->addAction("&Load Sample…", QKeySequence("Ctrl+L"), this, [this] { loadSample(); });
    file->addSeparator();
    // Created here because both the File and the MIDI menu take items from it; the window is its
    // parent.
    captureActions_ = new CaptureActions(session_, [this](const QString& m) { showStatus(m); }, this);
    captureActions_->addCaptureItems(file);
    file->addSeparator();
    file->addAction("&Quit", QKeySequence::Quit, this, [this] { close(); });

    QMenu* midi = menuBar()->addMenu("&MIDI");
    midi->addAction("&Controllers…", this, [this] {
        // A dialog that is still a child of this window is brought to the front again, so choosing
        // the item twice does not open a second one.
        auto* dialog = findChild<ControllersDialog*>();
        if (dialog == nullptr)
            dialog = new ControllersDialog(session_.controllers(), [this](const QString& m) { showStatus(m); }, this);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    captureActions_->addMpeItem(midi);
    menuBar()->addMenu(new PresetMenu(session_.instrument(), [this](const QString& m) { showStatus(m); }, this));

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&Computer Keyboard", this, [this] { showKeys(); });
}

void MainWindow::rebuildRecentMenu()
{
    // clear() deletes the actions the menu owns, so no pointer to an old entry may be kept across
    // a rebuild.
    recentMenu_->clear();
    const auto& paths = session_.recentStates().paths();
    for (const std::string& path : paths) {
        const QString file = QString::fromStdString(path);
        recentMenu_->addAction(QFileInfo(file).fileName() + "  —  " + QFileInfo(file).path(), this,
                               [this, file] { openStateFile(file); });
    }
    recentMenu_->setEnabled(!paths.empty());
}

void MainWindow::openState()
{
    const QString path = QFileDialog::getOpenFileName(this, "Open State", QString(), kStateFilter);
    if (!path.isEmpty())
        openStateFile(path);
}

void MainWindow::openStateFile(const QString& path)
{
    if (session_.openState(path.toStdString()))
        showStatus("Opened " + path);
    else
        showStatus(QString::fromStdString(session_.error()));
    // Runs after a failure too, so the menu shows whatever list the session holds after the
    // attempt.
    rebuildRecentMenu();
}

void MainWindow::saveState()
{
    QString path = QFileDialog::getSaveFileName(this, "Save State", QString(), kStateFilter);
    if (path.isEmpty())
        return;
    // Only a name without a suffix gets one: "pad" becomes "pad.plist", while "pad.v2" is kept
    // because "v2" counts as its suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += ".plist";
    saveStateFile(path);
}

bool MainWindow::saveStateFile(const QString& path)
{
    const bool saved = session_.saveState(path.toStdString());
    showStatus(saved ? "Saved " + path : QString::fromStdString(session_.error()));
    rebuildRecentMenu();
    return saved;
}

namespace {

// The editor's Load button: the one push button of its face.
ui::PushButton* findLoadButton(ui::View& view)
{
    // Searches depth first, a view before its subviews, and the first push button with an action
    // wins. A button without one is passed over, but its subviews are still searched.
    if (auto* button = dynamic_cast<ui::PushButton*>(&view); button != nullptr && button->hasAction())
        return button;
    for (ui::View* child : view.subviews())
        if (ui::PushButton* button = findLoadButton(*child))
            return button;
    return nullptr;
}

} // namespace

void MainWindow::loadSample()
{
    // The editor loads files itself (it draws them, and hands them to the instrument
    // with their path and loop region), so the menu presses its Load button.
    if (editorWindow_ != nullptr && editorWindow_->contentView() != nullptr) {
        if (ui::PushButton* load = findLoadButton(*editorWindow_->contentView())) {
            load->performClick();
            // Returns whatever came of the click, so cancelling in the editor does not bring up a
            // second file dialog.
            return;
        }
    }
    const QString path = QFileDialog::getOpenFileName(this, "Load Sample", QString(),
                                                      "Sound files (*.wav *.aif *.aiff *.flac *.ogg *.oga *.opus *.mp3);;All files (*)");
    if (path.isEmpty())
        return;
    // Makes the path independent of the working directory and folds dot segments by text alone:
    // "/a/b/../c.wav" becomes "/a/c.wav".
    const std::string file = std::filesystem::absolute(path.toStdString()).lexically_normal().string();
    // The rate passed is the one the instrument is currently initialised for.
    DecodedAudio decoded = decodeStereoFloat(file, session_.engine().sampleRate());
    // Two failures share this exit: a decoding error shows the decoder's message, while a file
    // that decodes to zero frames gets its own line, as it would leave an empty loop.
    if (!decoded.ok() || decoded.frameCount() == 0) {
        showStatus(QString::fromStdString(decoded.ok() ? "'" + file + "' holds no sound" : decoded.message));
        return;
    }
    // The loop spans the whole sound: 48000 decoded frames give {0, 48000}.
    const LoopRange loop{0, std::uint32_t(decoded.frameCount())};
    if (session_.instrument().handOverSample(decoded.samples, file, loop))
        showStatus("Loaded " + path);
    else
        showStatus(QString::fromStdString(session_.instrument().error()));
}

void MainWindow::showKeys()
{
    QMessageBox box(this);
    box.setWindowTitle("Computer Keyboard");
    box.setText("Play Quorvel from the computer keyboard while its window has focus:");
    box.setInformativeText(QString::fromStdString(ComputerKeyboard::helpText()));
    box.exec();
}

void MainWindow::showStatus(const QString& message)
{
    // The lines are worded to follow "quorvel: " on a terminal; here they open a sentence.
    QString sentence = message;
    // An empty message has no first character to index.
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    statusBar()->showMessage(sentence);
}

void MainWindow::updateCounters()
{
    xrunLabel_->setText(QString("xruns: %1").arg(qulonglong(session_.engine().xruns())));
    // The label names the C that starts the current octave: octave 4 gives 12 * 5 = 60.
    keyboardLabel_->setText(QString("keys: %1, velocity %2")
                                .arg(QString::fromStdString(ComputerKeyboard::noteName(12 * (keyboard_.octave() + 1))))
                                .arg(keyboard_.velocity()));
}

void MainWindow::send(const MidiMessage& message)
{
    // The queue accepts one producer thread, so this may run only on the control thread. It
    // refuses a message once 256 are waiting for the process callback.
    if (!session_.engine().queueMidi(message))
        showStatus("Too many keys at once; a key was dropped");
}

bool MainWindow::handleKey(QKeyEvent* event, bool pressed)
{
    const auto key = keyboardKeyOf(*event);
    // False lets the event travel on to the widget, so shortcuts and unmapped keys keep their
    // usual effect.
    if (!key)
        return false;
    // Repeats of a held key are swallowed: passing them on would strike the note again and again.
    // They count as handled, so the widget does not see them either.
    if (event->isAutoRepeat())
        return true;
    const auto message = pressed ? keyboard_.press(*key) : keyboard_.release(*key);
    if (message)
        send(*message);
    // Octave and velocity keys change what the label shows, so it is refreshed now instead of at
    // the next timer tick.
    updateCounters();
    return true;
}

void MainWindow::releaseAllKeys()
{
    // Each message keyboard_ produces goes through send(), the same queue as ordinary keys, so
    // releases stay behind the presses queued before them.
    keyboard_.releaseAll([this](const MidiMessage& m) { send(m); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && isActiveWindow()) {
        // Qt also offers a key event to the native window object, which is not a QWidget; the cast
        // skips it, so one key press is not played twice.
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sees the entire application, so the window() test leaves keys typed in
        // dialogs alone.
        if (widget != nullptr && widget->window() == this && !isTextInput(widget))
            return handleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::focusOutEvent(QFocusEvent* event)
{
    // Qt calls this only when the window itself held the focus, not one of its children;
    // changeEvent() covers the loss of activation.
    releaseAllKeys();
    QMainWindow::focusOutEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    // A key held while the window loses focus would never see its release.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        releaseAllKeys();
    QMainWindow::changeEvent(event);
}

} // namespace quorvel
