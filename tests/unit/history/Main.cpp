#include <gtest/gtest.h>

#include <QCoreApplication>

// The writer's retry and retention timers want an event loop's thread.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
