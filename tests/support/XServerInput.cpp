/*
 * Plays a user at the X server itself: finds a program's windows by process id and title, reads
 * their place and pixels, and sends pointer and key events through XTEST. The constructor records
 * an error if the display or the extension is missing; the methods then use the connection
 * unchecked, so a caller looks at the error first. Input goes wherever the pointer and focus are,
 * so moveTo() or focus() comes before click(), wheel() or type().
 */
#include "XServerInput.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>

namespace quorvel::test {

namespace {

// The value of a CARDINAL property of a window (0 when it has none).
unsigned long cardinalProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return 0;
    unsigned long value = 0;
    // Xlib hands back 32-bit property items as longs, 8 bytes each on 64-bit Linux, hence the
    // unsigned long. A missing property or one of another type has count 0.
    if (data != nullptr && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr)
        XFree(data);
    return value;
}

std::string windowName(Display* display, Window window)
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

// Windows of other programs come and go while a test looks at them: a request about one
// that has just gone fails and answers nothing, rather than ending the test program.
int ignoreError(Display*, XErrorEvent*) { return 0; }

} // namespace

XServerInput::XServerInput()
{
    // The handler serves the whole process, other Xlib connections included; the default one would
    // exit on the first error.
    XSetErrorHandler(ignoreError);
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        error_ = "cannot open the X display named by DISPLAY; run the test under tests/support/with-xvfb.sh";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor) != 0;
    if (!hasXTest_)
        error_ = "the X server has no XTEST extension";
}

XServerInput::~XServerInput()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

XWindow XServerInput::findWindow(pid_t pid, const std::string& name) const
{
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Looks only at direct children of the root, so a window that a window manager has put inside
    // a frame is not found.
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput)
            continue;
        // A window without the property reads as 0 and so matches no real process.
        if (cardinalProperty(display_, children[i], pidAtom) != static_cast<unsigned long>(pid))
            continue;
        // The name may be any part of the title, and an empty one accepts any window of the
        // process. The server lists children from the bottom of the stack up, so the lowest match
        // wins.
        if (name.empty() || windowName(display_, children[i]).find(name) != std::string::npos)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

XWindow XServerInput::root() const { return DefaultRootWindow(display_); }

std::vector<XWindow> XServerInput::descendants(XWindow window) const
{
    std::vector<XWindow> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        // Each child is followed at once by its own descendants: A holding A1, next to B, gives A,
        // A1, B.
        found.push_back(children[i]);
        const std::vector<XWindow> inner = descendants(children[i]);
        found.insert(found.end(), inner.begin(), inner.end());
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

ScreenRect XServerInput::geometry(XWindow window) const
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, so the corner is translated to root
    // coordinates.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

QImage XServerInput::picture(XWindow window) const
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};
    // Taken from the screen, as the server shows it: the part of the window on it (a
    // dialog may reach past the screen's edge, which a window's own image refuses).
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes screen{};
    XGetWindowAttributes(display_, root, &screen);
    const ScreenRect place = geometry(window);
    // A window at x = -20 and 100 wide gives a picture 80 wide that starts at screen x 0, so the
    // picture's corner need not be the window's.
    const int left = std::max(place.x, 0), top = std::max(place.y, 0);
    const int right = std::min(place.x + place.width, screen.width);
    const int bottom = std::min(place.y + place.height, screen.height);
    if (right <= left || bottom <= top)
        return {};
    // XDestroyImage is a macro, not a function to hand over.
    const auto destroy = [](XImage* i) { XDestroyImage(i); };
    const std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display_, root, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap),
        destroy);
    if (!image)
        return {};
    QImage result(right - left, bottom - top, QImage::Format_RGB32);
    const unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
    // Shifts the colour down to bit 0 and scales it to 0..255. For a green mask of 0x07E0 the
    // shift is 5 and the maximum 63, so 32 becomes 129. A zero mask is answered early, as the
    // shift loop would not end on it.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return 0u;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        const unsigned long bits = mask >> shift;
        return unsigned(((pixel >> shift) & bits) * 255u / bits);
    };
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const unsigned long p = XGetPixel(image.get(), x, y);
            line[x] = qRgb(int(channel(p, red)), int(channel(p, green)), int(channel(p, blue)));
        }
    }
    return result;
}

void XServerInput::moveTo(int x, int y)
{
    // The last argument of an XTEST call is a delay, not a time; CurrentTime is 0, so nothing
    // waits.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    sync();
}

void XServerInput::press(unsigned button)
{
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void XServerInput::release(unsigned button)
{
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

void XServerInput::click(int count)
{
    // Sent in one go, so the presses reach the server (and get its times) back to back.
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
    }
    sync();
}

void XServerInput::drag(int x, int y, int dy, int steps, bool shift)
{
    // The pointer is at the start and Shift is down before the press, and Shift is let go only
    // after the release, so the whole drag carries it.
    moveTo(x, y);
    if (shift)
        key(XK_Shift_L, true);
    press();
    // Positions are computed from the start, so rounding does not add up and the last step lands
    // on y + dy: -50 in 8 steps gives -6, -12, -18, -25 and so on to -50. Positive dy is down the
    // screen.
    for (int i = 1; i <= steps; ++i)
        moveTo(x, y + dy * i / steps);
    release();
    if (shift)
        key(XK_Shift_L, false);
}

void XServerInput::wheel(bool up)
{
    // Core X has no wheel event: a notch is a click of button 4 or 5.
    const unsigned button = up ? Button4 : Button5;
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

void XServerInput::key(unsigned long keysym, bool down)
{
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
    sync();
}

void XServerInput::focus(XWindow window)
{
    XRaiseWindow(display_, window);
    // The server refuses focus to a window that is not viewable, and ignoreError keeps that
    // silent, so the window must be on screen already.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    sync();
}

void XServerInput::type(const std::string& text)
{
    for (const char c : text) {
        const char name[2] = {c, 0};
        KeySym symbol = NoSymbol;
        // Letters and digits are their own keysym names, but punctuation has names such as slash,
        // so it is mapped by hand. Text must keep to letters, digits and these five characters.
        switch (c) {
        case '/': symbol = XK_slash; break;
        case '-': symbol = XK_minus; break;
        case '_': symbol = XK_underscore; break;
        case '.': symbol = XK_period; break;
        case ' ': symbol = XK_space; break;
        default: symbol = XStringToKeysym(name); break;
        }
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        // A character on the key's second level (_ on the minus key, capitals) needs Shift.
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != symbol;
        if (shifted)
            key(XK_Shift_L, true);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted)
            key(XK_Shift_L, false);
    }
    sync();
}

void XServerInput::control(unsigned long keysym)
{
    key(XK_Control_L, true);
    key(keysym, true);
    key(keysym, false);
    key(XK_Control_L, false);
}

void XServerInput::closeWindow(XWindow window)
{
    XEvent event{};
    // Asks the program to close, as a window manager does; the program decides, and this call may
    // return before it has acted.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
}

// Waits until the server has handled the requests, not until the program under test has reacted.
// False keeps events already received in the queue.
void XServerInput::sync() { XSync(display_, False); }

} // namespace quorvel::test
