// The main function of test programs that use the view toolkit: Qt's offscreen
// platform (no display needed, same pixels everywhere) unless
// QUORVEL_TEST_QT_PLATFORM names another (xcb, for tests under a virtual X server),
// the application made before the first test and shut down after the last.

#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
// Debian's Qt is not built with the thread sanitizer. Qt's raster painter and image
// conversions split large pictures (a knob strip, the face) over a private thread
// pool of its own and synchronise it with futexes inside Qt, which the sanitizer
// cannot see: what those threads allocate, copy and free inside Qt then looks like
// races. Only accesses made from inside the two Qt libraries are ignored; the
// toolkit never hands Qt objects between threads of its own.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           // On an X server Qt's event dispatcher is glib's: glib makes its wake-up
           // eventfd on Qt's X reader thread and writes it from the main thread,
           // ordered inside glib.
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
// On an X server Qt talks to the session bus (accessibility, desktop portals), and
// the D-Bus library keeps a buffer to the end of the process; fontconfig keeps its
// caches the same way. Nothing of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so.3\n"
           "leak:libfontconfig.so.1\n";
}
#endif

int main(int argc, char** argv)
{
    const char* platform = std::getenv("QUORVEL_TEST_QT_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform != nullptr && *platform != '\0' ? platform : "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    quorvel::ui::Application::shared();
    const int result = RUN_ALL_TESTS();
    quorvel::ui::Application::shutdown();
    return result;
}
