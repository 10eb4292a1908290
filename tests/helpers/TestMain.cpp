#include <QApplication>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <cstdlib>
#include <cstring>

#include "Base/TestHost.h"

// Linking this file makes the process a test host.
DICTARO_DECLARE_TEST_FRAMEWORK

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    ::testing::InitGoogleMock(&argc, argv);
    // ctest asks for the list before any desktop exists; do not touch a display then.
    if (listing)
        return RUN_ALL_TESTS();
    // Never read or write the developer's own settings, models or autostart entries.
    QTemporaryDir home;
    const QByteArray base = home.path().toUtf8();
    setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
