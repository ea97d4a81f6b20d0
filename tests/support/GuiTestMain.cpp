#include <gtest/gtest.h>

#include <QApplication>

// The window classes need a widget application underneath, as in main. Real widgets on the
// offscreen platform: no display needed, also when the build lists the tests.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
