/*
 * Drives the app model's dictation state machine through a harness of doubles: shortcuts,
 * recorder, speech recognizer, text inserter, pasteboard, panel and a manual clock. Each test
 * starts and stops dictation by shortcut presses or direct calls, finishes the queued recognition
 * through answer, and advances the clock to fire the model's timers. It then checks the phase,
 * notices, errors and what reached the pasteboard, inserter and panel. Calls must follow the real
 * order: a recognition can only be answered after a stop queued it, and no timer fires until the
 * clock moves.
 */
#include "helpers/ModelDoubles.h"

#include "Services/RecordingSink.h"

#include <QFile>
#include <QSignalSpy>
#include <QWindow>
#include <chrono>
#include <functional>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Notice expected when recognition returns no text at all; EmptyRecognitionReturnsToIdleWithNotice
// compares against it.
const QString noSpeech = QStringLiteral("Речь не обнаружена. Попробуйте говорить ближе к микрофону.");

struct Dictation : ::testing::Test {
    ModelHarness h;
    // m must be declared after h, because members are initialized in declaration order and the
    // reference points into the model h owns.
    StagedModel& m = *h.model;

    void SetUp() override
    {
        // The refusal test shows that without makeReady a start is refused, so every fixture test
        // begins where dictation may start.
        h.makeReady();
        m.setNotice(QString()); // "model ready" is not what these tests look at
    }

    // Finishes the one pending recognition with `text` (or an error).
    void answer(const QString& text, std::exception_ptr error = nullptr)
    {
        // A failed ASSERT here only returns from this helper, so the calling test goes on and
        // reports its own later failures.
        ASSERT_FALSE(h.speech->transcriptions.empty());
        // Takes the newest pending request and removes it, so a second answer for the same stop
        // fails the assertion instead of completing a request twice.
        auto pending = h.speech->transcriptions.back();
        h.speech->transcriptions.pop_back();
        // PublishedResultIsPastedAndFileDeleted reads the third value back as audioSeconds (2.0).
        SpeechResult result{text, 0.4, 2.0};
        pending.done(result, error);
    }
    void record()
    {
        m.startDictation();
        // If the start is refused, the assertion stops the helper before a test relies on
        // recording.
        ASSERT_EQ(m.phase(), DictationPhase::recording);
    }
    // A recording into a field that does not show its focus yet.
    void recordIntoAFieldWithoutItsFocus()
    {
        record();
        // A target that exists but is not focused makes the model hold the paste until the field
        // shows focus again.
        h.inserter->target = true;
        h.inserter->focused = false;
    }
    void stopFromTheMenu()
    {
        // The stop falls between open and close, which is the order the inserter double records as
        // a stop from inside the menu.
        m.menuOpened();
        m.stopDictation();
        m.menuClosed();
    }
};

} // namespace

// Hold mode is what a ready model uses without setMode. A second press while recording must not
// start the recorder again, and the release stops and queues one recognition in the default
// language.
TEST_F(Dictation, HoldModeStartsOnPressStopsOnRelease)
{
    h.shortcuts->press(ShortcutName::dictation);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
    h.shortcuts->press(ShortcutName::dictation); // auto-repeat or double delivery
    EXPECT_EQ(h.recorder->started.size(), 1);
    h.shortcuts->release(ShortcutName::dictation);
    EXPECT_EQ(m.phase(), DictationPhase::processing);
    ASSERT_EQ(h.speech->transcriptions.size(), 1u);
    EXPECT_EQ(h.speech->transcriptions[0].language, QStringLiteral("Русский"));
}

// In toggle mode the release after the first press keeps recording, and the next press stops. A
// press while processing is turned away without setting any notice.
TEST_F(Dictation, ToggleModeStopsOnSecondPress)
{
    m.setMode(QStringLiteral("Переключение"));
    h.shortcuts->press(ShortcutName::dictation);
    h.shortcuts->release(ShortcutName::dictation);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
    h.shortcuts->press(ShortcutName::dictation);
    EXPECT_EQ(m.phase(), DictationPhase::processing);
    h.shortcuts->release(ShortcutName::dictation);
    h.shortcuts->press(ShortcutName::dictation); // during processing: the start returns silently
    EXPECT_EQ(m.phase(), DictationPhase::processing);
    EXPECT_TRUE(m.notice().isEmpty());
}

// A mode string the model does not know lets the first press start, but neither the release nor a
// second press stops it.
TEST_F(Dictation, UnknownModeNeverStopsFromTheKeyboard)
{
    m.setMode(QStringLiteral("Что-то ещё"));
    h.shortcuts->press(ShortcutName::dictation);
    h.shortcuts->release(ShortcutName::dictation);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
    h.shortcuts->press(ShortcutName::dictation);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
    EXPECT_EQ(h.recorder->started.size(), 1);
}

// While the shortcut is being edited, presses are ignored. A release still stops a recording that
// began before editing, so a held key never leaves recording running.
TEST_F(Dictation, EditingShortcutIgnoresPressButReleaseClearsHeld)
{
    m.setEditingShortcut(true);
    h.shortcuts->press(ShortcutName::dictation);
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    m.setEditingShortcut(false);
    h.shortcuts->press(ShortcutName::dictation);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
    m.setEditingShortcut(true);
    h.shortcuts->release(ShortcutName::dictation); // the key-up rule does not look at the editing flag
    EXPECT_EQ(m.phase(), DictationPhase::processing);
}

// Each case uses its own harness, so one case's state cannot leak into the next. The cases are
// ordered so that each fixes the previous missing piece, and the notice names the first piece
// still missing.
TEST_F(Dictation, RefusedStartsNameTheFirstMissingPiece)
{
    struct Case {
        bool installed;
        bool microphone;
        bool operation;
        const char* notice;
    } cases[] = {
        {false, false, false, "Откройте настройки и дождитесь готовности модели."},
        {true, false, false, "Разрешите микрофон в Настройках → Разрешения."},
        {true, true, true, "Завершите настройку приложения перед диктовкой."},
    };
    for (const auto& c : cases) {
        ModelHarness other;
        other.model->registerShortcuts();
        if (c.installed)
            other.makeReady();
        // Set after makeReady so the start check sees this microphone status and not the harness
        // default.
        other.system->status = c.microphone ? SystemAccess::MicrophoneStatus::authorized : SystemAccess::MicrophoneStatus::denied;
        if (c.operation)
            other.model->removeModel();
        other.model->startDictation();
        EXPECT_EQ(other.model->phase(), DictationPhase::idle);
        EXPECT_EQ(other.model->notice(), QString::fromUtf8(c.notice));
        EXPECT_TRUE(other.recorder->started.isEmpty());
    }
}

TEST_F(Dictation, RecorderStartFailureKeepsPhaseAndReleasesCapture)
{
    h.recorder->startError = std::make_exception_ptr(LocalFailure(QStringLiteral("Не удалось открыть микрофон.")));
    // Snapshot of how often the inserter released its captured target, so the check below sees a
    // new release caused by the failed start.
    const auto token = h.inserter->clears;
    m.startDictation();
    // The failed start leaves the phase idle, puts the error's own text in localError and never
    // shows the panel.
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_EQ(m.localError(), QStringLiteral("Не удалось открыть микрофон."));
    EXPECT_GT(h.inserter->clears, token);
    EXPECT_EQ(h.panel->shows, 0);
}

// Full success path: capture and panel on start, the cancel shortcut enabled only while dictating,
// the recording file kept until the result arrives, the text both pasted and inserted, and the
// file deleted afterwards.
TEST_F(Dictation, PublishedResultIsPastedAndFileDeleted)
{
    record();
    EXPECT_EQ(h.inserter->captures, 1);
    EXPECT_EQ(h.panel->shows, 1);
    EXPECT_TRUE(h.shortcuts->isEnabled(ShortcutName::cancelDictation));
    h.inserter->target = true;
    m.stopDictation();
    const QString file = h.speech->transcriptions.back().path;
    // The file must still exist while recognition is pending, since the recognizer reads it by
    // path.
    EXPECT_TRUE(QFile::exists(file));
    answer(QStringLiteral("привет мир"));
    EXPECT_EQ(m.phase(), DictationPhase::result);
    EXPECT_EQ(m.lastResult(), QStringLiteral("привет мир"));
    EXPECT_EQ(h.pasteboard->text, QStringLiteral("привет мир"));
    EXPECT_EQ(h.inserter->inserted, QStringList{QStringLiteral("привет мир")});
    EXPECT_EQ(m.insertionStatus(), QStringLiteral("Текст передан в исходное поле"));
    EXPECT_EQ(m.notice(), m.insertionStatus());
    EXPECT_DOUBLE_EQ(m.audioSeconds(), 2.0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(h.shortcuts->isEnabled(ShortcutName::cancelDictation));
    const int hides = h.panel->hides;
    // The hide timer starts at the result: after 149 ms the count is unchanged, and the 1 ms that
    // reaches 150 ms hides the panel once.
    h.clock->advance(149ms);
    EXPECT_EQ(h.panel->hides, hides);
    h.clock->advance(1ms);
    EXPECT_EQ(h.panel->hides, hides + 1) << "the panel hides 150 ms after a result";
}

TEST_F(Dictation, RefusedPasteExplainsWhereTheTextIs)
{
    // Both runs share one fixture; each ends in the result phase, from which record() can start
    // again. The refusal text depends on whether the system is trusted at paste time, and trusted
    // is reset to true after each answer.
    for (bool trusted : {true, false}) {
        record();
        h.inserter->target = true;
        h.inserter->insertResult = false;
        h.system->trusted = trusted;
        m.stopDictation();
        answer(QStringLiteral("текст"));
        h.system->trusted = true;
        EXPECT_EQ(m.insertionStatus(), trusted ? QStringLiteral("Текст в буфере. Для автовставки запускайте диктовку сочетанием клавиш из текстового поля и сохраняйте курсор на месте.") : QStringLiteral("Текст в буфере. Включите «Специальные возможности» для автоматической вставки."));
    }
}

// With a stop from the menu into an unfocused field, the text goes to the pasteboard at once but
// the phase stays processing. Nothing is inserted during 500 ms without focus, and once focus
// returns one 20 ms tick inserts it and reaches result.
TEST_F(Dictation, StopFromTheMenuPastesOnceTheFieldHasItsFocusBack)
{
    recordIntoAFieldWithoutItsFocus();
    m.menuOpened();
    EXPECT_TRUE(h.inserter->menu);
    m.stopDictation();
    m.menuClosed();
    EXPECT_EQ(h.inserter->menuStops, QList<bool>{true});
    answer(QStringLiteral("привет"));
    EXPECT_EQ(h.pasteboard->text, QStringLiteral("привет"));
    EXPECT_EQ(m.phase(), DictationPhase::processing);
    h.clock->advance(500ms);
    EXPECT_TRUE(h.inserter->inserted.isEmpty());
    h.inserter->focused = true;
    h.clock->advance(20ms);
    EXPECT_EQ(h.inserter->inserted, QStringList{QStringLiteral("привет")});
    EXPECT_EQ(m.insertionStatus(), QStringLiteral("Текст передан в исходное поле"));
    EXPECT_EQ(m.phase(), DictationPhase::result);
}

// Timeline: the menu closes at 300 ms and the answer arrives at the same moment. At 1299 ms the
// paste is still waiting, and at 1300 ms, one second after the close, it gives up with the text
// left on the pasteboard.
TEST_F(Dictation, AFieldThatNeverGetsItsFocusBackGetsNothingAfterASecond)
{
    recordIntoAFieldWithoutItsFocus();
    m.menuOpened();
    m.stopDictation();
    // The second counts from the close, also when the menu stays open a while after the stop.
    h.clock->advance(300ms);
    m.menuClosed();
    answer(QStringLiteral("привет"));
    h.clock->advance(999ms);
    EXPECT_EQ(m.phase(), DictationPhase::processing);
    h.clock->advance(1ms);
    EXPECT_EQ(m.phase(), DictationPhase::result);
    EXPECT_EQ(m.insertionStatus(), QStringLiteral("Текст в буфере. Для автовставки запускайте диктовку сочетанием клавиш из текстового поля и сохраняйте курсор на месте."));
    EXPECT_EQ(h.pasteboard->text, QStringLiteral("привет"));
}

// Neither order puts the stop between a menu's open and close, so the inserter records false for
// both. Both still wait for focus before inserting.
TEST_F(Dictation, OnlyTheMenusOwnStopForgivesTheMenusKeysAndEveryStopWaitsForTheFocus)
{
    struct Case {
        const char* name;
        std::function<void()> stop;
        QList<bool> menuStops;
    } cases[] = {
        {"a menu opened and closed, then the shortcut", [&] {
             m.menuOpened();
             m.menuClosed();
             m.stopDictation();
         },
            {false}},
        {"the shortcut, then a menu", [&] {
             m.stopDictation();
             m.menuOpened();
             m.menuClosed();
         },
            {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case because the fixture and its inserter are shared across the loop.
        h.inserter->menuStops.clear();
        recordIntoAFieldWithoutItsFocus();
        c.stop();
        EXPECT_EQ(h.inserter->menuStops, c.menuStops);
        answer(QStringLiteral("текст"));
        EXPECT_EQ(m.phase(), DictationPhase::processing) << "the paste did not wait for the focus";
        h.inserter->focused = true;
        h.clock->advance(20ms);
        EXPECT_EQ(h.inserter->inserted, QStringList{QStringLiteral("текст")});
        EXPECT_EQ(m.phase(), DictationPhase::result);
        // Cleanup so the next case starts from idle with an empty insert list.
        h.inserter->inserted.clear();
        m.cancelDictation();
    }
}

// A cancel during the wait for focus drops the paste: later focus and two seconds of ticks insert
// nothing and leave no insertion status.
TEST_F(Dictation, CancelWhileThePasteWaitsForTheFocusDropsIt)
{
    recordIntoAFieldWithoutItsFocus();
    stopFromTheMenu();
    answer(QStringLiteral("привет"));
    m.cancelDictation();
    h.inserter->focused = true;
    h.clock->advance(2000ms);
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_TRUE(h.inserter->inserted.isEmpty());
    EXPECT_TRUE(m.insertionStatus().isEmpty());
}

// An empty recognition skips the result phase, sets the no-speech notice and hides the panel at
// once, with no clock advance.
TEST_F(Dictation, EmptyRecognitionReturnsToIdleWithNotice)
{
    record();
    m.stopDictation();
    const int hides = h.panel->hides;
    answer(QString());
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_EQ(m.notice(), noSpeech);
    EXPECT_TRUE(m.lastResult().isEmpty());
    EXPECT_EQ(h.panel->hides, hides + 1);
}

// A recognition error ends in idle, with the error's own description shown as localError.
TEST_F(Dictation, RecognitionFailureShowsItsDescription)
{
    record();
    m.stopDictation();
    answer(QString(), std::make_exception_ptr(LocalFailure(QStringLiteral("Модель не загружена"))));
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_EQ(m.localError(), QStringLiteral("Модель не загружена"));
}

// A cancel during processing requests the recognizer's stop and keeps the model finishing, so a
// new start is silently refused and the recorder is not started. The late answer is then dropped:
// no result and no paste, the file is deleted, finishing clears, and a new recording can start.
TEST_F(Dictation, LateResultAfterCancelIsDroppedAndBlocksNewStart)
{
    record();
    m.stopDictation();
    const QString file = h.speech->transcriptions.back().path;
    m.cancelDictation();
    EXPECT_TRUE(m.finishing());
    EXPECT_FALSE(m.canDictate());
    EXPECT_TRUE(h.speech->transcriptions.back().stop.stop_requested());
    m.startDictation();
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_TRUE(m.notice().isEmpty());
    EXPECT_EQ(h.recorder->started.size(), 1);
    answer(QStringLiteral("поздно"));
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_TRUE(m.lastResult().isEmpty());
    EXPECT_TRUE(h.pasteboard->text.isEmpty());
    EXPECT_FALSE(m.finishing());
    EXPECT_FALSE(QFile::exists(file));
    record();
}

// Starting again before the 150 ms hide fires keeps the panel: even 250 ms later it has not been
// hidden and recording goes on.
TEST_F(Dictation, NewStartWithin150msKeepsThePanel)
{
    record();
    m.stopDictation();
    answer(QStringLiteral("один"));
    record();
    const int hides = h.panel->hides;
    h.clock->advance(250ms);
    EXPECT_EQ(h.panel->hides, hides);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
}

// Whitespace-only recognized text reaches the result phase but publishes nothing: no result, no
// paste, no insertion and no notice.
TEST_F(Dictation, DictionaryThatBlanksTheTextPublishesNothing)
{
    // The dictionary's own tests cover rewriting; here only a text that is already blank matters.
    record();
    m.stopDictation();
    h.inserter->target = true;
    answer(QStringLiteral("   "));
    EXPECT_EQ(m.phase(), DictationPhase::result);
    EXPECT_TRUE(m.lastResult().isEmpty());
    EXPECT_TRUE(h.pasteboard->text.isEmpty());
    EXPECT_TRUE(m.insertionStatus().isEmpty());
    EXPECT_TRUE(m.notice().isEmpty());
    EXPECT_TRUE(h.inserter->inserted.isEmpty());
}

// Each notice gets three seconds from its own showing. The second, shown at 2000 ms, is still
// there at 4999 ms and gone at 5000 ms, so the first notice's timer at 3000 ms did not clear it.
TEST_F(Dictation, SecondNoticeGetsItsFullThreeSeconds)
{
    m.showNotice(QStringLiteral("первое"));
    h.clock->advance(2000ms);
    m.showNotice(QStringLiteral("второе"));
    h.clock->advance(2999ms);
    EXPECT_EQ(m.notice(), QStringLiteral("второе"));
    h.clock->advance(1ms);
    EXPECT_TRUE(m.notice().isEmpty());
}

// Repeated registration must not stack handlers, since each extra handler would run the start or
// stop again on one key event.
TEST_F(Dictation, RegisterShortcutsOnlyOnce)
{
    m.registerShortcuts();
    m.registerShortcuts();
    EXPECT_EQ(h.shortcuts->keyDownHandlerCount(ShortcutName::dictation), 1);
    EXPECT_EQ(h.shortcuts->keyUpHandlerCount(ShortcutName::dictation), 1);
    EXPECT_EQ(h.shortcuts->keyDownHandlerCount(ShortcutName::cancelDictation), 1);
    EXPECT_EQ(m.shortcutLabel(), QStringLiteral("Ctrl+Alt+Пробел"));
    EXPECT_FALSE(h.shortcuts->isEnabled(ShortcutName::cancelDictation));
}

// The cancel shortcut ends recording through the recorder's cancel. After that it is disabled, so
// a second press does not reach the recorder.
TEST_F(Dictation, CancelShortcutCancels)
{
    record();
    const int cancels = h.recorder->cancels;
    h.shortcuts->press(ShortcutName::cancelDictation);
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_EQ(h.recorder->cancels, cancels + 1);
    h.shortcuts->press(ShortcutName::cancelDictation);
    EXPECT_EQ(h.recorder->cancels, cancels + 1) << "disabled once the dictation is gone";
}

TEST_F(Dictation, CopyResult)
{
    // With no result yet, copy leaves the pasteboard alone and does not even clear it.
    m.copyResult();
    EXPECT_EQ(h.pasteboard->clears, 0);
    record();
    m.stopDictation();
    answer(QStringLiteral("копия"));
    // Cleared so the check below proves copyResult wrote the text again.
    h.pasteboard->text.clear();
    m.copyResult();
    EXPECT_EQ(h.pasteboard->text, QStringLiteral("копия"));
    EXPECT_EQ(m.notice(), QStringLiteral("Текст скопирован"));
    EXPECT_EQ(m.phase(), DictationPhase::idle);
}

// A test run is refused while a dictation is active. After a cancel it switches to the dictation
// section, and the recognized text goes to testText. A harness that was never made ready refuses
// with the setup notice.
TEST_F(Dictation, BeginTest)
{
    record();
    m.beginTest();
    EXPECT_EQ(m.notice(), QStringLiteral("Сначала завершите текущую диктовку."));
    m.cancelDictation();
    m.beginTest();
    EXPECT_TRUE(m.isTesting());
    EXPECT_EQ(m.section(), Section::dictation);
    record();
    m.stopDictation();
    answer(QStringLiteral("проверка"));
    EXPECT_EQ(m.testText(), QStringLiteral("проверка"));
    EXPECT_TRUE(m.testCompleted());

    ModelHarness fresh;
    fresh.model->beginTest();
    EXPECT_EQ(fresh.model->notice(), QStringLiteral("Завершите установку и настройку разрешений."));
}

// The meter ticks every 100 ms. One tick copies the recorder level, a recorder failure ends
// dictation with its description on the next tick, and a chosen input that disappears from the
// system list ends it with the disconnected-microphone error.
TEST_F(Dictation, MeterCopiesLevelAndEndsOnFailureOrLostDevice)
{
    record();
    h.recorder->levelValue = 0.5;
    h.clock->advance(100ms);
    EXPECT_DOUBLE_EQ(m.audioLevel(), 0.5);
    h.recorder->failureValue = std::make_exception_ptr(SystemError(QStringLiteral("Диск переполнен")));
    h.clock->advance(100ms);
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_EQ(m.localError(), QStringLiteral("Диск переполнен"));

    h.recorder->failureValue = nullptr;
    // Recording here uses the chosen input, so removing all system inputs below counts as losing
    // that device.
    m.selectInput(QStringLiteral("usb-mic"));
    record();
    h.system->inputs.clear();
    h.clock->advance(100ms);
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_EQ(m.localError(), QStringLiteral("Микрофон отключён. Подключите его или выберите другой."));
    EXPECT_TRUE(m.audioInputs().isEmpty());
}

// attentionNeeded must fire once for each refusal or error and never for normal outcomes. The
// cases share one fixture in order; each leaves the model idle and restores any double it changed.
TEST_F(Dictation, RefusalsAndErrorsAskForTheUsersAttentionAndNothingElseDoes)
{
    QSignalSpy attention(&m, &AppModel::attentionNeeded);
    const struct Case {
        const char* name;
        std::function<void()> act;
        bool asks;
    } cases[] = {
        {"a dictation with its text", [&] {
             record();
             m.stopDictation();
             answer(QStringLiteral("текст"));
         },
            false},
        {"no speech heard", [&] {
             record();
             m.stopDictation();
             answer(QString());
         },
            false},
        {"a cancel", [&] {
             record();
             m.cancelDictation();
         },
            false},
        {"the recorder not starting", [&] {
             h.recorder->startError = std::make_exception_ptr(LocalFailure(QStringLiteral("Не удалось открыть микрофон.")));
             m.startDictation();
             h.recorder->startError = nullptr;
         },
            true},
        {"the recorder failing", [&] {
             record();
             h.recorder->failureValue = std::make_exception_ptr(SystemError(QStringLiteral("Диск переполнен")));
             h.clock->advance(100ms);
             h.recorder->failureValue = nullptr;
         },
            true},
        {"the chosen microphone gone", [&] {
             m.selectInput(QStringLiteral("usb-mic"));
             record();
             // The inputs are restored and the choice cleared, so later cases record from the
             // default input.
             const auto inputs = h.system->inputs;
             h.system->inputs.clear();
             h.clock->advance(100ms);
             h.system->inputs = inputs;
             m.selectInput(QString());
         },
            true},
        {"the recording not stopping", [&] {
             record();
             h.recorder->stopError = std::make_exception_ptr(SystemError(QStringLiteral("Запись не сохранена")));
             m.stopDictation();
             h.recorder->stopError = nullptr;
         },
            true},
        {"the recognition failing", [&] {
             record();
             m.stopDictation();
             answer(QString(), std::make_exception_ptr(LocalFailure(QStringLiteral("Модель не загружена"))));
         },
            true},
        // Last: the model stays removed.
        {"a start refused", [&] {
             m.removeModel();
             m.startDictation();
         },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attention.clear();
        c.act();
        // The spy is cleared before each case, so the count covers that case alone.
        EXPECT_EQ(attention.count(), c.asks ? 1 : 0);
    }
}

// Ten meter ticks with a chosen device must not add any system input queries while recording goes
// on.
TEST_F(Dictation, TheMeterWatchesTheChosenDeviceWithoutAskingTheAudioServer)
{
    m.selectInput(QStringLiteral("usb-mic"));
    record();
    const int queries = h.system->inputQueries;
    h.clock->advance(1000ms);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
    EXPECT_EQ(h.system->inputQueries, queries);
}

// A failure to stop the recorder ends the dictation in idle with the error's text, and queues no
// recognition.
TEST_F(Dictation, StopFailureCancelsWithTheError)
{
    record();
    h.recorder->stopError = std::make_exception_ptr(SystemError(QStringLiteral("Запись не сохранена")));
    m.stopDictation();
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_EQ(m.localError(), QStringLiteral("Запись не сохранена"));
}

// 600 × 32000 bytes is ten minutes, so 32000 bytes are one second and the extra 3200 are a tenth
// of a second. The written file must hold the 44-byte header plus exactly the ten minutes, and the
// header must describe that trimmed length.
TEST_F(Dictation, CappedRecordingIsTrimmedToTenMinutes)
{
    // Ten minutes and a fraction of audio, as the wall-clock cap lets through.
    h.recorder->samples = QByteArray(600 * 32000 + 3200, '\x01');
    record();
    m.stopDictation();
    QFile file(h.speech->transcriptions.back().path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 44 + 600 * 32000);
    EXPECT_EQ(file.read(44), RecordingSink::wavHeader(600 * 32000));
}

// The cap fires at 600 000 ms: at 599 900 ms the model still records, and the next 100 ms tick
// stops the recorder once and moves to processing.
TEST_F(Dictation, RecordingStopsByItselfAtTenMinutes)
{
    record();
    h.clock->advance(599'900ms);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
    h.clock->advance(100ms);
    EXPECT_EQ(m.phase(), DictationPhase::processing);
    EXPECT_EQ(h.recorder->stops, 1);
}

TEST_F(Dictation, WithoutPanelNothingIsShownOrEnabled)
{
    // Built without a panel: dictation still records, but no panel appears and the cancel shortcut
    // is never enabled.
    ModelHarness quiet(false);
    quiet.makeReady();
    quiet.model->startDictation();
    EXPECT_EQ(quiet.model->phase(), DictationPhase::recording);
    EXPECT_EQ(quiet.panel->shows, 0);
    EXPECT_FALSE(quiet.shortcuts->isEnabled(ShortcutName::cancelDictation));
}

// Shutdown during processing cancels the dictation and removes the pending recording file.
TEST_F(Dictation, ShutdownCancelsAndDeletesThePendingRecording)
{
    record();
    m.stopDictation();
    const QString file = h.speech->transcriptions.back().path;
    m.shutdown();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(m.phase(), DictationPhase::idle);
}

TEST_F(Dictation, LocalKeyMonitorRoutesOnlyTheExactShortcut)
{
    QWindow window;
    // The accepted result is returned but not checked; only the model's phase shows whether an
    // event was routed.
    auto send = [&](QEvent::Type type, Qt::KeyboardModifiers modifiers, bool repeat = false) {
        QKeyEvent event(type, Qt::Key_Space, modifiers, QString(), repeat);
        return QCoreApplication::sendEvent(&window, &event) && event.isAccepted();
    };
    const auto both = Qt::ControlModifier | Qt::AltModifier;
    // Modifiers must match exactly: Ctrl+Alt+Shift+Space and a bare Space both pass without
    // starting.
    send(QEvent::KeyPress, both | Qt::ShiftModifier);
    send(QEvent::KeyPress, Qt::NoModifier);
    EXPECT_EQ(m.phase(), DictationPhase::idle) << "an extra Shift, or no modifiers, pass on";
    send(QEvent::KeyPress, both);
    EXPECT_EQ(m.phase(), DictationPhase::recording);
    // An auto-repeat press must not start the recorder a second time.
    send(QEvent::KeyPress, both, true);
    EXPECT_EQ(h.recorder->started.size(), 1);
    // The release stops even with no modifiers, since modifiers may already be up when the key is
    // released.
    send(QEvent::KeyRelease, Qt::NoModifier);
    EXPECT_EQ(m.phase(), DictationPhase::processing) << "no modifier test on key-up";
    m.cancelDictation();
    // While the shortcut is edited, even the exact combination does not start dictation.
    m.setEditingShortcut(true);
    send(QEvent::KeyPress, both);
    EXPECT_EQ(m.phase(), DictationPhase::idle);
}

// The label follows the shortcut's availability each time it is read, without another
// registration. A shortcut set to none is shown as not set.
TEST(DictationLabel, SaysWhenAnotherApplicationHoldsTheKeys)
{
    ModelHarness h;
    h.shortcuts->setAvailable(ShortcutName::dictation, false);
    h.model->registerShortcuts();
    EXPECT_EQ(h.model->shortcutLabel(), QStringLiteral("Ctrl+Alt+Пробел (занято другим приложением)"));
    // The other program let go and the key was taken on a later try.
    h.shortcuts->setAvailable(ShortcutName::dictation, true);
    EXPECT_EQ(h.model->shortcutLabel(), QStringLiteral("Ctrl+Alt+Пробел"));
    h.shortcuts->setAvailable(ShortcutName::dictation, false);
    EXPECT_EQ(h.model->shortcutLabel(), QStringLiteral("Ctrl+Alt+Пробел (занято другим приложением)"));

    ModelHarness none;
    none.shortcuts->setShortcut(ShortcutName::dictation, std::nullopt);
    none.model->registerShortcuts();
    EXPECT_EQ(none.model->shortcutLabel(), QStringLiteral("Не задано"));
    none.shortcuts->reset(ShortcutName::dictation);
}
