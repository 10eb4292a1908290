#pragma once

// A process is a test host when the test runner's environment variable is set or a
// test framework is linked into it. Test executables mark themselves by expanding
// DICTARO_DECLARE_TEST_FRAMEWORK once; the application never does.
extern "C" int dictaroTestFrameworkLinked __attribute__((weak));
#define DICTARO_DECLARE_TEST_FRAMEWORK  \
    extern "C" {                        \
    int dictaroTestFrameworkLinked = 1; \
    }

bool isTestHost();
