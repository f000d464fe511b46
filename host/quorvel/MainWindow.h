#pragma once

#include "host/quorvel/ComputerKeyboard.h"

#include <QMainWindow>

class QLabel;
class QMenu;
class QTimer;

namespace quorvel {

class StandaloneSession;

// The standalone instrument's window: the editor in the middle, the menus, a status
// bar with the xrun count and the last message, and notes from the computer keyboard
// while the window has focus.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(StandaloneSession& session);
    ~MainWindow() override;

    void showStatus(const QString& message);
    // The editor (or, while the instrument has none, a panel saying so).
    void setCentral(QWidget* editor);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void rebuildRecentMenu();
    void openState();
    void openStateFile(const QString& path);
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
};

} // namespace quorvel
