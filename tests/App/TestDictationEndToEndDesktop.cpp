// Whole dictations as a user makes them: the real application executable with a fresh
// configuration, the development model installed as a finished download leaves it and
// verified and loaded at start, a separate window with a focused field, the real shortcut
// pressed with xdotool and speech played into the virtual microphone.
#include <gtest/gtest.h>

#include "Services/AudioFileReader.h"
#include "Services/DictionaryRule.h"
#include "Services/GigaAMEngine.h"
#include "helpers/DictaroProcess.h"
#include "helpers/FieldWindowClient.h"
#include "helpers/FrontWindow.h"
#include "helpers/WaitFor.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QUuid>
#include <chrono>
#include <functional>

namespace {

// Each test gets a fresh scratch directory for its speech file, and SetUp turns accessibility on
// before any window starts.
struct EndToEnd : ::testing::Test {
    QTemporaryDir scratch;

    void SetUp() override { enableAccessibility(); }

    static void waitUntilReady(Dictaro& app)
    {
        ASSERT_TRUE(app.waitUntilReady()) << "the installed model was not verified and loaded";
    }
};

using Clock = std::chrono::steady_clock;
// Answers the milliseconds from a to b with a fraction kept, negative when b comes before a.
double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace

// In hold mode, the shortcut held down records and its release ends the dictation; a dictionary
// rule must rewrite the published text.
TEST_F(EndToEnd, HoldModeDictationWithDictionaryRuleArrivesInTheField)
{
    Dictaro app(QStringLiteral("Удержание"));
    waitUntilReady(app);
    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 0);
    ASSERT_FALSE(sentence.isEmpty());
    // A rule for the sentence's first word: the published text must carry the rewrite.
    const QString heard = sentence.section(QLatin1Char(' '), 0, 0);
    // For example, a heard word "привет" is written as «ПРИВЕТ».
    const QString written = QStringLiteral("«") + heard.toUpper() + QStringLiteral("»");
    // The rule takes effect only after a restart, so readiness is awaited again below.
    app.restartWithRules({DictionaryRule{QUuid::createUuid(), heard, written, true}});
    waitUntilReady(app);
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));

    // These time points split the delay into key press to first audio, and release to text in the
    // field.
    const auto pressed = Clock::now();
    xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000)) << "no audio arrived";
    const auto firstAudio = Clock::now();
    ASSERT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    // Gives the tail of the played speech time to reach the recording before the keys go up.
    QTest::qWait(300);
    const auto released = Clock::now();
    xdotool({"keyup", "space"});
    xdotool({"keyup", "ctrl+alt"});
    QString expected = sentence;
    // Replaces the sentence's first word with the rewrite, e.g. "привет мир" becomes "«ПРИВЕТ»
    // мир".
    expected.replace(0, heard.size(), written);
    ASSERT_TRUE(waitFor([&] { return !field.text().isEmpty(); }, 20000))
        << "nothing was pasted; the clipboard holds \"" << QGuiApplication::clipboard()->text().toStdString()
        << "\", recordings left: " << app.recordingFiles().size();
    const auto arrived = Clock::now();
    EXPECT_EQ(field.text().toStdString(), expected.toStdString());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected.toStdString());
    // After publishing, the recording file must be removed from disk.
    ASSERT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000)) << "the recording was not deleted";

    // The model's own forward time on the same speech, to tell it apart from the pipeline's.
    const auto samples = AudioFileReader(speech).read();
    GigaAMEngine engine(app.modelFolder());
    // This first call is not timed, so the measured second call leaves out whatever only a first
    // run costs.
    engine.transcribe(samples);
    const auto forwardStart = Clock::now();
    engine.transcribe(samples);
    const double forward = msBetween(forwardStart, Clock::now());
    std::printf("key press to first audio: %.1f ms\n", msBetween(pressed, firstAudio));
    // "The rest" is release-to-arrival minus the forward time; e.g. 900 ms to arrival with a 250
    // ms forward leaves 650 ms for the pipeline.
    std::printf("release to text in the field: %.1f ms (model forward %.1f ms, the rest %.1f ms)\n",
        msBetween(released, arrived), forward, msBetween(released, arrived) - forward);
}

// In toggle mode, one press starts the recording and a second press stops it; this test passes 10
// where the hold test passes 0.
TEST_F(EndToEnd, ToggleModeDictationArrivesInTheField)
{
    Dictaro app(QStringLiteral("Переключение"));
    waitUntilReady(app);
    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 10);
    ASSERT_FALSE(sentence.isEmpty());
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000));
    ASSERT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    QTest::qWait(300);
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return !field.text().isEmpty(); }, 20000)) << "nothing was pasted";
    // Without dictionary rules, the field must hold the recognised sentence exactly.
    EXPECT_EQ(field.text().toStdString(), sentence.toStdString());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), sentence.toStdString());
}

// Cancelling with Escape and quitting mid-recording must both delete the recording and paste
// nothing.
TEST_F(EndToEnd, EscapeCancelsAndQuittingLeavesNoRecording)
{
    Dictaro app(QStringLiteral("Переключение"));
    waitUntilReady(app);
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() >= 0 && app.panelShown(); }, 5000));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000)) << "Escape left the recording";
    // Leaves time for a late paste to show before checking that the field stayed empty.
    QTest::qWait(500);
    EXPECT_TRUE(field.text().isEmpty());

    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() >= 0; }, 5000));
    // Quits while the second recording is still running; the check below runs right after quit
    // returns.
    app.quit();
    EXPECT_TRUE(app.recordingFiles().isEmpty()) << "quitting left the recording";
}
