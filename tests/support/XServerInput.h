#pragma once

// Input through a real X server (XTest), for end-to-end tests of windows another
// program owns: find a program's top-level window, press, drag, click and turn the
// wheel at screen points, and take a picture of what the server shows. The events go
// through the server as a user's would, into whatever toolkit the program runs.
//
// Runs where DISPLAY names a server with the XTEST extension (tests/support/with-xvfb.sh).

#include <QImage>

#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's own header is kept out: its macros (None, Status, Bool) break other headers.
struct _XDisplay;

namespace quorvel::test {

using XWindow = unsigned long;  // an X window's id (Xlib's Window)

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;  // root coordinates, y downward
};

class XServerInput {
public:
    XServerInput();  // opens DISPLAY; ok() says whether it and XTEST are there
    ~XServerInput();
    XServerInput(const XServerInput&) = delete;
    XServerInput& operator=(const XServerInput&) = delete;

    bool ok() const { return display_ != nullptr && hasXTest_; }
    const std::string& error() const { return error_; }
    _XDisplay* display() const { return display_; }

    // The viewable top-level window of process `pid` (by _NET_WM_PID) whose name
    // contains `name` (empty: any), or 0 while there is none.
    XWindow findWindow(pid_t pid, const std::string& name = {}) const;
    // The screen's root window.
    XWindow root() const;
    // The windows inside `window`, at every depth, outermost first.
    std::vector<XWindow> descendants(XWindow window) const;
    // A window's place on the screen, as it is now.
    ScreenRect geometry(XWindow window) const;
    // What the server shows of a window: the part of it on the screen, with whatever
    // lies over it.
    QImage picture(XWindow window) const;

    // The pointer to a root point; a button pressed or released there.
    void moveTo(int x, int y);
    void press(unsigned button = 1);
    void release(unsigned button = 1);
    // `count` presses and releases at the pointer, as fast as a hand can: a double or
    // triple click for count 2 or 3.
    void click(int count = 1);
    // Presses at (x, y), moves by dy in `steps` steps and lets go; Shift held when asked.
    void drag(int x, int y, int dy, int steps, bool shift = false);
    // One notch of the wheel at the pointer: up moves a knob's value up.
    void wheel(bool up);
    void key(unsigned long keysym, bool down);
    // Gives a window the keyboard, as a window manager does when it is clicked.
    void focus(XWindow window);
    // Types `text` (ASCII) into the window that has the keyboard.
    void type(const std::string& text);
    // A key pressed and released with Control held (Ctrl+S for 's').
    void control(unsigned long keysym);
    // Asks a window to close, as a window manager's close button does.
    void closeWindow(XWindow window);
    // Every request so far has reached the server.
    void sync();

private:
    _XDisplay* display_ = nullptr;
    bool hasXTest_ = false;
    std::string error_;
};

} // namespace quorvel::test
