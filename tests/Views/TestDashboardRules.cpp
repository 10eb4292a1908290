/*
 * Checks the dashboard's pure display rules with tables of inputs and expected outputs. Each
 * DictationFlags row is checked against every value derived from it: status text and colour, the
 * primary button's title, icon, ochre tint, enabled state and action, and which state row shows.
 * Further tables check how shortcut labels split into key names, how the recording clock formats
 * elapsed time, and the short model names. Each loop reports the failing case's name or input.
 */
#include "Views/DashboardRules.h"

#include <gtest/gtest.h>

namespace {

using P = DictationPhase;

// One row of the dashboard's tables: the model's values and everything drawn from them.
struct Row {
    // Passed to SCOPED_TRACE, so a failing expectation names its row rather than only the
    // mismatched value.
    const char* name;
    DictationFlags flags;
    const char* status;
    StatusColor color;
    const char* title;
    const char* icon;
    bool ochreIcon;
    bool enabled;
    PrimaryAction action;
    StateRow row;
};

// The trailing defaults let a row set only the extra flags it needs. For example, flags(P::idle,
// false, true, true, false, true) sets preparing alone, with downloading and finishing left false.
DictationFlags flags(P phase, bool installed, bool microphone, bool accessibility, bool downloading = false,
    bool preparing = false, bool finishing = false)
{
    DictationFlags f;
    f.phase = phase;
    f.installed = installed;
    f.microphone = microphone;
    f.accessibility = accessibility;
    f.downloading = downloading;
    f.preparing = preparing;
    f.finishing = finishing;
    return f;
}

using A = PrimaryAction;
using C = StatusColor;
using S = StateRow;

// Several rows pair inputs that differ by one flag to pin down precedence. "processing" and
// "processing without accessibility" differ only in their expected state row, shortcut versus
// accessibility. "recording wins over a missing model" expects the recording outputs even with no
// model, microphone or accessibility.
const Row rows[] = {
    {"ready", flags(P::idle, true, true, true), "Готово", C::green, "Начать диктовку", "waveform", true, true,
        A::startDictation, S::shortcut},
    {"recording", flags(P::recording, true, true, true), "Запись", C::ochre, "Завершить запись", "stop.fill", false,
        true, A::stopDictation, S::recording},
    {"processing", flags(P::processing, true, true, true), "Распознаём…", C::green, "Подождите…", "hourglass",
        false, false, A::startDictation, S::shortcut},
    {"processing without accessibility", flags(P::processing, true, true, false), "Распознаём…", C::green,
        "Подождите…", "hourglass", false, false, A::startDictation, S::accessibility},
    {"result without accessibility", flags(P::result, true, true, false), "Результат готов", C::green,
        "Начать диктовку", "waveform", false, true, A::startDictation, S::accessibility},
    {"downloading", flags(P::idle, false, true, true, true), "Загрузка модели", C::secondary, "Подождите…",
        "hourglass", false, false, A::openModels, S::progress},
    {"preparing alone keeps the icon", flags(P::idle, false, true, true, false, true), "Подготовка модели",
        C::secondary, "Подождите…", "waveform", false, false, A::openModels, S::progress},
    {"finishing while idle and ready", flags(P::idle, true, true, true, false, false, true), "Отменяем…", C::green,
        "Начать диктовку", "waveform", true, true, A::startDictation, S::shortcut},
    {"finishing wins over downloading", flags(P::idle, true, true, true, true, false, true), "Отменяем…", C::green,
        "Подождите…", "hourglass", true, false, A::startDictation, S::progress},
    {"no model and no microphone", flags(P::idle, false, false, true), "Нужна модель", C::secondary,
        "Установить модель", "waveform", false, true, A::openModels, S::microphone},
    {"no microphone", flags(P::idle, true, false, true), "Нужен микрофон", C::secondary, "Разрешить микрофон",
        "waveform", false, true, A::requestMicrophone, S::microphone},
    {"no accessibility", flags(P::idle, true, true, false), "Готово", C::green, "Начать диктовку", "waveform", true,
        true, A::startDictation, S::accessibility},
    {"recording wins over a missing model", flags(P::recording, false, false, false), "Запись", C::ochre,
        "Завершить запись", "stop.fill", false, true, A::stopDictation, S::recording},
    {"downloading while recording", flags(P::recording, true, true, true, true), "Загрузка модели", C::ochre,
        "Завершить запись", "stop.fill", false, true, A::stopDictation, S::recording},
};

} // namespace

TEST(DashboardRules, EveryRuleOfEveryState)
{
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(statusText(r.flags).toStdString(), r.status);
        EXPECT_EQ(statusColor(r.flags), r.color);
        EXPECT_EQ(primaryTitle(r.flags).toStdString(), r.title);
        EXPECT_EQ(primaryIcon(r.flags).toStdString(), r.icon);
        EXPECT_EQ(primaryIconOchre(r.flags), r.ochreIcon);
        EXPECT_EQ(primaryEnabled(r.flags), r.enabled);
        EXPECT_EQ(primaryAction(r.flags), r.action);
        // Strings are compared as std::string so gtest can print both sides of a mismatch.
        EXPECT_EQ(stateRow(r.flags), r.row);
    }
}

TEST(DashboardRules, ShortcutParts)
{
    // The cases cover glyphs with and without spaces, word names, and '+' separators. They also
    // show that a '+' after a separator is kept as a key ("Ctrl++" gives Ctrl and +), that
    // repeated spaces are dropped, that empty input gives an empty list, and that a parenthesised
    // note stays as one part.
    const struct {
        const char* label;
        QStringList parts;
    } cases[] = {
        {"⌃ ⌥ Пробел", {"Ctrl", "Alt", "Пробел"}},
        {"⌃⌥Пробел", {"Ctrl", "Alt", "Пробел"}},
        {"⌃⌥⇧⌘D", {"Ctrl", "Alt", "Shift", "Super", "D"}},
        {"Ctrl Alt Пробел", {"Ctrl", "Alt", "Пробел"}},
        {"Ctrl+Alt+Пробел", {"Ctrl", "Alt", "Пробел"}},
        {"Не задано", {"Не", "задано"}},
        {"", {}},
        {"  Пробел  Пробел ", {"Пробел", "Пробел"}},
        {"⌃+", {"Ctrl", "+"}},
        {"Ctrl++", {"Ctrl", "+"}},
        {"⌃⌥Пробел (занято другим приложением)", {"Ctrl", "Alt", "Пробел", "(занято другим приложением)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcutParts(QString::fromUtf8(c.label)), c.parts) << c.label;
}

TEST(DashboardRules, RecordingClock)
{
    // A fixed start keeps the results independent of the wall clock, since only the difference is
    // formatted.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{0, "00:00"}, {999, "00:00"}, {1000, "00:01"}, {75'000, "01:15"}, {600'000, "10:00"},
        {-1500, "00:00"}, {-60'000, "00:00"}, {3'599'999, "59:59"}};
    for (const auto& c : cases)
        EXPECT_EQ(recordingClock(start, start.addMSecs(c.ms)).toStdString(), c.text) << c.ms;
}

TEST(DashboardRules, ModelShortNamesInMenuOrder)
{
    QStringList names;
    // Iterating allLocalModels fixes the expected order as the order of that list, not just the
    // set of names.
    for (auto model : allLocalModels)
        names << modelShortName(model);
    EXPECT_EQ(names, (QStringList{"Whisper Turbo", "Parakeet v3", "GigaAM v3"}));
}
