/*
 * Checks that the launch state is a single shared instance, starts with background login off, and
 * emits its change signal only when the value really changes.
 */
#include "Stores/LaunchState.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(LaunchState, NotifiesOnlyOnChange)
{
    LaunchState* state = LaunchState::instance();
    ASSERT_EQ(state, LaunchState::instance());
    EXPECT_FALSE(state->backgroundLogin());
    QSignalSpy spy(state, &LaunchState::backgroundLoginChanged);
    state->setBackgroundLogin(true);
    state->setBackgroundLogin(true);
    state->setBackgroundLogin(false);
    // Two identical sets give one signal, and each signal carries the new value. Ending on false
    // leaves the shared instance as the later tests expect it.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}
