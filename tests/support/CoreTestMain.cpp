#include <gtest/gtest.h>

#include <QCoreApplication>

// The server's application object needs a Qt application object underneath, as in main.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
