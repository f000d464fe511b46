// The main function of test programs that use the view toolkit: Qt's offscreen
// platform (no display needed, same pixels everywhere), the application made before
// the first test and shut down after the last.

#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    quorvel::ui::Application::shared();
    const int result = RUN_ALL_TESTS();
    quorvel::ui::Application::shutdown();
    return result;
}
