#include "XServerInput.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

} // namespace

XServerInput::XServerInput()
{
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
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput)
            continue;
        if (cardinalProperty(display_, children[i], pidAtom) != static_cast<unsigned long>(pid))
            continue;
        if (name.empty() || windowName(display_, children[i]).find(name) != std::string::npos)
            found = children[i];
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
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

QImage XServerInput::picture(XWindow window) const
{
    const ScreenRect place = geometry(window);
    if (place.width <= 0 || place.height <= 0)
        return {};
    // XDestroyImage is a macro, not a function to hand over.
    const auto destroy = [](XImage* i) { XDestroyImage(i); };
    const std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display_, window, 0, 0, unsigned(place.width), unsigned(place.height), AllPlanes, ZPixmap), destroy);
    if (!image)
        return {};
    QImage result(place.width, place.height, QImage::Format_RGB32);
    const unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return 0u;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        const unsigned long bits = mask >> shift;
        return unsigned(((pixel >> shift) & bits) * 255u / bits);
    };
    for (int y = 0; y < place.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < place.width; ++x) {
            const unsigned long p = XGetPixel(image.get(), x, y);
            line[x] = qRgb(int(channel(p, red)), int(channel(p, green)), int(channel(p, blue)));
        }
    }
    return result;
}

void XServerInput::moveTo(int x, int y)
{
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
    moveTo(x, y);
    if (shift)
        key(XK_Shift_L, true);
    press();
    for (int i = 1; i <= steps; ++i)
        moveTo(x, y + dy * i / steps);
    release();
    if (shift)
        key(XK_Shift_L, false);
}

void XServerInput::wheel(bool up)
{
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

void XServerInput::closeWindow(XWindow window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
}

void XServerInput::sync() { XSync(display_, False); }

} // namespace quorvel::test
