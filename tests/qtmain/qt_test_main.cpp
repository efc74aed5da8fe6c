#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    // The widgets need an application object. Without a platform chosen
    // (as during test discovery) they run offscreen, needing no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
