/*
 * Checks that isTestHost reports true inside a test executable.
 */
#include <gtest/gtest.h>
#include "Platform/TestHost.h"

TEST(TestHost, TestExecutablesAreTestHosts)
{
    EXPECT_TRUE(isTestHost());
}
