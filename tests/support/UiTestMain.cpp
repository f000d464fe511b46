// The main function of test programs that use the view toolkit: Qt's offscreen
// platform (no display needed, same pixels everywhere), the application made before
// the first test and shut down after the last.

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
           "called_from_lib:libQt6Gui.so.6\n";
}
#endif

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    quorvel::ui::Application::shared();
    const int result = RUN_ALL_TESTS();
    quorvel::ui::Application::shutdown();
    return result;
}
