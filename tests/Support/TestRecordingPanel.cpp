/*
 * Tests the dictation pill's pure helpers against tables: bar heights, clock text, per-phase look
 * and status names. It then tests the pill widget driven by a ModelHarness model, the panel window
 * that hosts it, and the microphone meter. The widget tests put the model into a phase with
 * enter(), click the pill's buttons, and read the phase and the recorder double's counters. Panel
 * tests find the live pill with shownPill(), since a replaced pill stays hidden until deferred
 * deletes are delivered.
 */
#include "Support/MicrophoneMeter.h"
#include "Support/RecordingPanel.h"
#include "Support/RecordingPill.h"
#include "Support/Theme.h"

#include "helpers/Drawn.h"
#include "helpers/ModelDoubles.h"
#include "helpers/NamedWidgets.h"
#include "helpers/WaitFor.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(RecordingPill, BarHeightsFollowTheLevelUpToFullSwing)
{
    struct Row {
        double level;
        std::array<qreal, 11> heights;
    };
    // Every row fits height = 4 + (full − 4) × min(1, level × 2.8), where full rises by 4 from 14
    // at the edges to 34 at bar 5. For example, level 0.1 gives 0.28, so bar 5 is 4 + 30 × 0.28 =
    // 12.4 and bar 0 is 4 + 10 × 0.28 = 6.8. Any level from 1/2.8 up reaches full swing.
    const Row rows[] = {
        {0.0, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {0.5, {14, 18, 22, 26, 30, 34, 30, 26, 22, 18, 14}},
        {1.0, {14, 18, 22, 26, 30, 34, 30, 26, 22, 18, 14}},
        {1.0 / 2.8, {14, 18, 22, 26, 30, 34, 30, 26, 22, 18, 14}},
        {0.1, {6.8, 7.92, 9.04, 10.16, 11.28, 12.4, 11.28, 10.16, 9.04, 7.92, 6.8}},
        {0.25, {11.0, 13.8, 16.6, 19.4, 22.2, 25.0, 22.2, 19.4, 16.6, 13.8, 11.0}},
    };
    for (const Row& row : rows)
        for (int i = 0; i < 11; ++i)
            EXPECT_NEAR(RecordingPill::barHeight(row.level, i), row.heights[i], 1e-9) << row.level << " bar " << i;
}

TEST(RecordingPill, ClockShowsWholeElapsedMinutesAndSeconds)
{
    const QDateTime start = QDateTime::currentDateTime();
    struct Row {
        qint64 ms;
        const char* text;
    };
    // Minutes do not wrap into hours: 6,000,000 ms reads 100:00. Partial seconds are dropped:
    // 75,999 ms reads 01:15. Any negative span reads 00:00.
    const Row rows[] = {
        {0, "00:00"},
        {999, "00:00"},
        {75'000, "01:15"},
        {75'999, "01:15"},
        {600'000, "10:00"},
        {3'599'000, "59:59"},
        {6'000'000, "100:00"},
        {-5'000, "00:00"},
        {-1, "00:00"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RecordingPill::clockText(start, start.addMSecs(row.ms)), QLatin1String(row.text)) << row.ms;
}

TEST(RecordingPill, EachPhaseHasItsStatusTextAndFinishRule)
{
    using S = RecordingPill::Status;
    using F = RecordingPill::FinishAction;
    struct Row {
        DictationPhase phase;
        S status;
        bool clock;
        bool finishEnabled;
        F finish;
        const char* name;
    };
    // In result the finish button acts as cancel. Idle keeps it enabled with no action, and
    // processing disables it and shows the spinner. Status names here use level 0.3.
    const Row rows[] = {
        {DictationPhase::recording, S::bars, true, true, F::stop, "Есть звук"},
        {DictationPhase::processing, S::spinner, false, false, F::none, "Распознаём"},
        {DictationPhase::result, S::checkmark, false, true, F::cancel, "Скопировано"},
        {DictationPhase::idle, S::checkmark, false, true, F::none, "Скопировано"},
    };
    for (const Row& row : rows) {
        const auto look = RecordingPill::look(row.phase);
        EXPECT_EQ(look.status, row.status) << int(row.phase);
        EXPECT_EQ(look.clock, row.clock) << int(row.phase);
        EXPECT_EQ(look.finishEnabled, row.finishEnabled) << int(row.phase);
        EXPECT_EQ(look.finish, row.finish) << int(row.phase);
        EXPECT_EQ(RecordingPill::statusName(row.phase, 0.3), QString::fromUtf8(row.name)) << int(row.phase);
    }
    // While recording, any positive level counts as sound, even 1e-9. Only exactly 0 reads as
    // quiet.
    EXPECT_EQ(RecordingPill::statusName(DictationPhase::recording, 0), QStringLiteral("Слушаю, тихо"));
    EXPECT_EQ(RecordingPill::statusName(DictationPhase::recording, 1e-9), QStringLiteral("Есть звук"));
}

// The pill the panel shows: one it dropped is hidden until it is gone.
RecordingPill* shownPill(RecordingPanel& panel)
{
    // Before the panel's first show it has no window, so there is no pill either.
    if (!panel.window())
        return nullptr;
    for (RecordingPill* pill : panel.window()->findChildren<RecordingPill*>())
        if (!pill->isHidden())
            return pill;
    return nullptr;
}

// Puts the model into a phase the way a dictation gets there.
void enter(ModelHarness& h, DictationPhase phase)
{
    // Idle needs only a ready model. Each later phase is reached through the steps before it.
    h.makeReady();
    if (phase == DictationPhase::idle)
        return;
    h.model->startDictation();
    // Posted events are delivered before the phase is checked, so the start has taken effect.
    deliverPosted();
    ASSERT_EQ(h.model->phase(), DictationPhase::recording);
    if (phase == DictationPhase::recording)
        return;
    h.model->stopDictation();
    ASSERT_EQ(h.model->phase(), DictationPhase::processing);
    // Result is set directly, not reached through recognition, so no recognized text is involved.
    if (phase == DictationPhase::result)
        h.model->setPhase(DictationPhase::result);
}

TEST(RecordingPill, TheWidgetShowsEachPhaseAndItsButtonsAct)
{
    struct Row {
        DictationPhase phase;
        RecordingPill::Status status;
        const char* text; // null: the clock
        const char* statusName;
        bool finishEnabled;
        DictationPhase afterFinish;
    };
    // A null text means the clock, which reads 00:00 here. The other phases show the processing
    // text. Recording names its status quiet because the level has not been raised.
    const Row rows[] = {
        {DictationPhase::recording, RecordingPill::Status::bars, nullptr, "Слушаю, тихо", true, DictationPhase::processing},
        {DictationPhase::processing, RecordingPill::Status::spinner, "Распознаём…", "Распознаём", false, DictationPhase::processing},
        {DictationPhase::result, RecordingPill::Status::checkmark, "Распознаём…", "Скопировано", true, DictationPhase::idle},
        {DictationPhase::idle, RecordingPill::Status::checkmark, "Распознаём…", "Скопировано", true, DictationPhase::idle},
    };
    for (const Row& row : rows) {
        // Every phase is tried twice, once with each button, each time on a fresh harness and
        // pill.
        for (bool cancel : {false, true}) {
            SCOPED_TRACE(testing::Message() << "phase " << int(row.phase) << (cancel ? " cancel" : " finish"));
            ModelHarness h;
            enter(h, row.phase);
            RecordingPill pill(h.model.get());
            pill.show();
            QAbstractButton* cancelButton = named<QAbstractButton>(&pill, QStringLiteral("Отменить диктовку"));
            QAbstractButton* finishButton = named<QAbstractButton>(&pill, QStringLiteral("Завершить запись и распознать"));
            ASSERT_TRUE(cancelButton && finishButton);
            EXPECT_EQ(pill.status(), row.status);
            EXPECT_EQ(pill.findChild<QWidget*>(QStringLiteral("status"))->accessibleName(), QString::fromUtf8(row.statusName));
            EXPECT_EQ(pill.timeText(), row.text ? QString::fromUtf8(row.text) : QStringLiteral("00:00"));
            EXPECT_EQ(finishButton->isEnabled(), row.finishEnabled);
            EXPECT_EQ(cancelButton->accessibleName(), QStringLiteral("Отменить диктовку"));
            EXPECT_EQ(cancelButton->toolTip(), QStringLiteral("Отменить · Esc"));
            EXPECT_EQ(finishButton->accessibleName(), QStringLiteral("Завершить запись и распознать"));
            EXPECT_EQ(finishButton->toolTip(), QStringLiteral("Завершить и распознать"));
            // The recorder's cancel count is read before the click so that the click's own cancel
            // can be seen.
            const int recorderCancels = h.recorder->cancels;
            QAbstractButton* button = cancel ? cancelButton : finishButton;
            QTest::mouseClick(button, Qt::LeftButton, {}, QRect(QPoint(), button->size()).center());
            deliverPosted();
            // Cancel ends idle and cancels the recorder from every phase. Finish moves recording
            // to processing with one recorder stop. It leaves processing alone because that button
            // is disabled, and moves result and idle to idle.
            if (cancel) {
                EXPECT_EQ(h.model->phase(), DictationPhase::idle);
                EXPECT_GT(h.recorder->cancels, recorderCancels);
            } else {
                EXPECT_EQ(h.model->phase(), row.afterFinish);
                if (row.phase == DictationPhase::recording) {
                    EXPECT_EQ(h.recorder->stops, 1);
                }
            }
        }
    }
}

// GNOME's own font, Cantarell, draws its figures in proportional widths ("1" narrower than
// "0"): the clock still sets them in tabular cells, so the pill keeps one width all along.
TEST(RecordingPill, TheClockKeepsThePillsWidthWhileItTicks)
{
    const QFont desktopFont = QGuiApplication::font();
    QGuiApplication::setFont(QFont(QStringLiteral("Cantarell")));
    // The font is chosen through the application font. The assertion confirms Theme::font really
    // resolves to Cantarell, which it does only when the font is installed.
    ASSERT_EQ(QFontInfo(Theme::font(16, QFont::Medium)).family(), QStringLiteral("Cantarell"))
        << "the font comes with the package fonts-cantarell (scripts/setup)";
    ModelHarness h;
    enter(h, DictationPhase::recording);
    RecordingPill pill(h.model.get());
    std::set<qreal> widths;
    // One pass for every displayed value from 00:00 to 59:59. Each pass collects the capsule
    // width, which must end as a single entry.
    for (int s = 0; s < 3600; ++s) {
        // Half a second into the second, so the clock reads s however long a step takes.
        h.model->setRecordingStarted(QDateTime::currentDateTime().addMSecs(-s * 1000 - 500));
        ASSERT_EQ(pill.timeText(), QString::asprintf("%02d:%02d", s / 60, s % 60));
        widths.insert(pill.capsule().width());
    }
    QGuiApplication::setFont(desktopFont);
    EXPECT_EQ(widths.size(), 1u) << "from " << *widths.begin() << " to " << *widths.rbegin() << " px";
}

TEST(RecordingPill, TheClockTicksAndTheBarsFollowTheLevel)
{
    // With reduced motion, the shown bars equal their targets at once, so the level checks below
    // can read them right after the level changes.
    Theme::setReduceMotion(true);
    ModelHarness h;
    enter(h, DictationPhase::recording);
    h.model->setRecordingStarted(QDateTime::currentDateTime().addSecs(-75));
    RecordingPill pill(h.model.get());
    pill.show();
    EXPECT_EQ(pill.timeText(), QStringLiteral("01:15"));
    // The pill's own timer moves the clock with no further input, and 2.5 s leaves room for one
    // tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill.timeText() == QStringLiteral("01:16"); }, 2500));
    // A start time in the future reads 00:00, as the clock table's negative rows do.
    h.model->setRecordingStarted(QDateTime::currentDateTime().addSecs(30));
    EXPECT_EQ(pill.timeText(), QStringLiteral("00:00"));

    h.model->setAudioLevel(0.5);
    // 0.5 is above the full-swing level 1/2.8, so bar 5 is 34 and bar 0 is 14, as in the height
    // table.
    EXPECT_EQ(pill.shownBars()[5], 34);
    EXPECT_EQ(pill.shownBars()[0], 14);
    EXPECT_EQ(pill.findChild<QWidget*>(QStringLiteral("status"))->accessibleName(), QStringLiteral("Есть звук"));
    // With motion the bars ease there within 0.09 s.
    Theme::setReduceMotion(false);
    h.model->setAudioLevel(0);
    // With motion on, bar 5 is still above its rest height of 4 right after the drop, and it must
    // settle within 0.5 s.
    EXPECT_GT(pill.shownBars()[5], 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill.shownBars()[5] == 4; }, 500));
    EXPECT_EQ(pill.findChild<QWidget*>(QStringLiteral("status"))->accessibleName(), QStringLiteral("Слушаю, тихо"));
    Theme::setReduceMotion(true);

    // The capsule is 66 high, centred in the 390 x 86 panel.
    EXPECT_EQ(pill.size(), QSize(390, 86));
    EXPECT_DOUBLE_EQ(pill.capsule().height(), 66);
    // 86 − 66 = 20 leaves 10 px above and below the capsule, and 390 / 2 = 195 is the horizontal
    // centre.
    EXPECT_DOUBLE_EQ(pill.capsule().top(), 10);
    EXPECT_NEAR(pill.capsule().center().x(), 195, 0.5);
}

TEST(RecordingPanel, AHideBeforeAnyShowDoesNothing)
{
    RecordingPanel panel;
    panel.hide();
    EXPECT_EQ(panel.window(), nullptr);
    EXPECT_EQ(shownPill(panel), nullptr);
}

TEST(RecordingPanel, ShowsReuseOneWindowWithANewPillPlacedAtTheBottomCentre)
{
    ModelHarness h;
    enter(h, DictationPhase::recording);
    RecordingPanel panel;
    panel.show(h.model.get());
    QWidget* window = panel.window();
    ASSERT_NE(window, nullptr);
    QPointer<RecordingPill> first = shownPill(panel);
    ASSERT_TRUE(first);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(390, 86));
    // The window takes no focus, stays on top, has no frame and shows without activating. The
    // buttons are NoFocus, so clicking them never moves keyboard focus.
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(named<QAbstractButton>(first, QStringLiteral("Отменить диктовку"))->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(named<QAbstractButton>(first, QStringLiteral("Завершить запись и распознать"))->focusPolicy(), Qt::NoFocus);

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry().center().x(), area.center().x());
    // QRect::bottom() is the last pixel row, so adding 1 on both sides compares exclusive edges.
    // The window's bottom sits 24 px above the bottom of the available area.
    EXPECT_EQ(window->geometry().bottom() + 1, area.bottom() + 1 - 24);

    // The window is moved away, and the next show must reuse the same window and place it back at
    // the bottom centre.
    window->move(5, 5);
    panel.show(h.model.get());
    EXPECT_EQ(panel.window(), window);
    // The old pill was only scheduled for deletion. Delivering deferred deletes destroys it, and
    // the QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(shownPill(panel));
    EXPECT_EQ(shownPill(panel)->parentWidget(), window);
    EXPECT_EQ(window->geometry().bottom() + 1, area.bottom() + 1 - 24);

    panel.hide();
    // Hiding drops the pill but keeps the window, which the next show reuses.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(shownPill(panel), nullptr);
    EXPECT_TRUE(window->findChildren<RecordingPill*>().isEmpty());
    panel.show(h.model.get());
    EXPECT_EQ(panel.window(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST(RecordingPanel, ACancelFromThePillHidesThePanelSafely)
{
    ModelHarness h(/*usePanel=*/true);
    enter(h, DictationPhase::recording);
    RecordingPanel panel;
    panel.show(h.model.get());
    // The model's own panel is the double; hide ours the way the model would on cancel.
    QObject::connect(h.model.get(), &AppModel::phaseChanged, [&] {
        if (h.model->phase() == DictationPhase::idle)
            panel.hide();
    });
    QAbstractButton* cancel = named<QAbstractButton>(shownPill(panel), QStringLiteral("Отменить диктовку"));
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QRect(QPoint(), cancel->size()).center());
    deliverPosted();
    EXPECT_EQ(h.model->phase(), DictationPhase::idle);
    EXPECT_FALSE(panel.window()->isVisible());
    EXPECT_EQ(shownPill(panel), nullptr);
}

TEST(MicrophoneMeter, TrackAndBarFollowTheUnclampedLevel)
{
    struct Row {
        double level;
        qreal bar;
        const char* value;
    };
    // barWidth is level × width with no clamp: 1.5 gives 300 on a 200 px meter and −0.1 gives −20.
    // A level of exactly 0 reads "Тихо", while −0.1 reads "Есть звук".
    for (const Row& row : {Row{0, 0, "Тихо"}, Row{0.5, 100, "Есть звук"}, Row{1, 200, "Есть звук"},
             Row{1.5, 300, "Есть звук"}, Row{-0.1, -20, "Есть звук"}}) {
        EXPECT_DOUBLE_EQ(MicrophoneMeter::barWidth(row.level, 200), row.bar) << row.level;
        EXPECT_EQ(MicrophoneMeter::accessibleValue(row.level), QString::fromUtf8(row.value)) << row.level;
    }
    ModelHarness h;
    MicrophoneMeter meter(h.model.get());
    meter.resize(200, 20);
    EXPECT_EQ(meter.accessibleName(), QStringLiteral("Уровень микрофона"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&meter);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Тихо"));
    // Level 0: only the faint track.
    QImage image = drawn(meter);
    EXPECT_LT(image.pixelColor(50, 10).alpha(), 255);
    EXPECT_GT(image.pixelColor(50, 10).alpha(), 0);
    h.model->setAudioLevel(0.5);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Есть звук"));
    image = drawn(meter);
    // At 0.5 the bar covers 100 of the 200 px. So x 50 and x 90 are opaque, while x 110 still
    // shows only the track.
    EXPECT_EQ(image.pixelColor(50, 10).alpha(), 255);
    EXPECT_EQ(image.pixelColor(90, 10).alpha(), 255);
    EXPECT_LT(image.pixelColor(110, 10).alpha(), 255);
}

}
