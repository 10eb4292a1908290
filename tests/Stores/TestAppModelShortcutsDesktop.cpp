/*
 * Tests drive whole dictations with the real global shortcuts from LiveDesktop under an X server,
 * using the xdotool program to press keys. They then poll the model's phase with waitFor. The
 * fixture makes the model ready before each test, and TearDown releases the chord so a failed test
 * leaves no key held for the next one.
 */
#include "App/LiveDesktop.h"
#include "helpers/ModelDoubles.h"
#include "helpers/WaitFor.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

// The real global shortcut under the X server drives whole dictations.
namespace {

void xdotool(const QStringList& arguments)
{
    // ASSERT inside this helper only returns from the helper, so the test itself goes on after a
    // failed command.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

struct DesktopDictation : ::testing::Test {
    ModelHarness h{true, false, {}, LiveDesktop::shortcuts()};
    StagedModel& m = *h.model;
    void SetUp() override
    {
        ASSERT_NE(m.shortcuts(), nullptr);
        h.makeReady();
    }
    void TearDown() override { xdotool({"keyup", "ctrl+alt+space"}); }
};

} // namespace

TEST_F(DesktopDictation, HoldModeFollowsTheRealKeys)
{
    xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return m.phase() == DictationPhase::recording; }));
    // Auto-repeat while the keys are held must not start a second recording.
    QTest::qWait(700); // long enough for the server to auto-repeat
    EXPECT_EQ(h.recorder->started.size(), 1);
    // In hold mode, releasing only space is enough to stop and send the audio for transcription.
    xdotool({"keyup", "space"});
    ASSERT_TRUE(waitFor([&] { return m.phase() == DictationPhase::processing; }));
    EXPECT_EQ(h.speech->transcriptions.size(), 1u);
}

TEST_F(DesktopDictation, ToggleModeStartsAndStopsOnPresses)
{
    m.setMode(QStringLiteral("Переключение"));
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return m.phase() == DictationPhase::recording; }));
    QTest::qWait(200);
    EXPECT_EQ(m.phase(), DictationPhase::recording) << "releasing does not stop";
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return m.phase() == DictationPhase::processing; }));
}

TEST_F(DesktopDictation, EscapeCancelsOnlyWhileADictationRuns)
{
    // Escape is pressed with no dictation running, so it must not start or reach the recorder.
    xdotool({"key", "Escape"}); // free for other applications while nothing runs
    QTest::qWait(200);
    EXPECT_TRUE(h.recorder->started.isEmpty());
    m.setMode(QStringLiteral("Переключение"));
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return m.phase() == DictationPhase::recording; }));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return m.phase() == DictationPhase::idle; }));
    // A cancel drops the current recording instead of sending it for transcription.
    EXPECT_FALSE(h.recorder->current.has_value());
}
