// One Dictaro per session: what a later launch asks of the running one.
#include "App/SingleInstance.h"
#include "helpers/WaitFor.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

TEST(SingleInstance, LaterLaunchReopensTheFirstAndALaterStartAtLoginLeavesItAlone)
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    // A start at login neither runs beside the first nor asks anything of it.
    SingleInstance atLogin(folder.path());
    EXPECT_FALSE(atLogin.claim(SingleInstance::Later::leavesItAlone));

    // A launch from the menu waits for the first one's answer, which comes through this
    // thread's event loop: it runs on a thread of its own.
    std::atomic<int> claimed{-1};
    std::thread later([&] {
        SingleInstance second(folder.path());
        claimed = second.claim() ? 1 : 0;
    });
    EXPECT_TRUE(waitFor([&] { return claimed != -1; }, 20000));
    later.join();
    EXPECT_EQ(claimed, 0);
    // Each request is answered as it comes in: only the launch from the menu asked.
    EXPECT_EQ(reopened.count(), 1);
}
