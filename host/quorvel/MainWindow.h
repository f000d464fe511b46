#pragma once

#include "host/quorvel/ComputerKeyboard.h"

#include <QMainWindow>

#include <memory>

class QLabel;
class QMenu;
class QTimer;

namespace quorvel {

namespace ui {
class View;
class Window;
}

class StandaloneSession;

// The standalone instrument's window: the editor in the middle, the menus, a status
// bar with the xrun count and the last message, and notes from the computer keyboard
// while the window has focus.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(StandaloneSession& session);
    ~MainWindow() override;

    void showStatus(const QString& message);
    // The editor, in a window of the view toolkit whose content sits in the middle of
    // this one; the window takes the editor's size.
    void setEditor(std::unique_ptr<ui::View> editor);
    // A panel in its place when the editor could not be opened, saying why.
    void showNoEditor(const std::string& reason);
    bool hasEditor() const { return editorWindow_ != nullptr; }

    // The File menu's actions, without their file dialogs.            // CT
    void openStateFile(const QString& path);
    bool saveStateFile(const QString& path);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void rebuildRecentMenu();
    void openState();
    void saveState();
    void loadSample();
    void showKeys();
    void updateCounters();
    bool handleKey(QKeyEvent* event, bool pressed);
    void releaseAllKeys();
    void send(const MidiMessage& message);

    StandaloneSession& session_;
    ComputerKeyboard keyboard_;
    QMenu* recentMenu_ = nullptr;
    QLabel* xrunLabel_ = nullptr;
    QLabel* keyboardLabel_ = nullptr;
    QTimer* counterTimer_ = nullptr;
    class CaptureActions* captureActions_ = nullptr;
    // Declared last, so that it goes first: the editor's window takes its widget out
    // of this window before the window's own widgets are deleted.
    std::unique_ptr<ui::Window> editorWindow_;
};

} // namespace quorvel
