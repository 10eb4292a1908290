/*
 * Checks the widget-free rules behind the setup guide: setupStep picks the step from the three
 * flags, setupTitle and setupButtonTitle name that step, and setupInstructions builds its text
 * from the step, the dictation mode and the shortcut label. The step cases are the same table the
 * widget tests use, so the guide and these rules are held to one set of answers.
 */
#include "Views/SetupGuideRules.h"
#include "helpers/SetupStepCases.h"

#include <gtest/gtest.h>

TEST(SetupGuideRules, StepFollowsTheFirstMissingFlag)
{
    for (const SetupStepCase& c : setupStepCases) {
        // Title and button are derived from the computed step, not from the flags, so each case
        // checks the whole chain.
        const int step = setupStep(c.installed, c.microphone, c.accessibility);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(setupTitle(step).toStdString(), c.title);
        EXPECT_EQ(setupButtonTitle(step).toStdString(), c.button);
    }
}

TEST(SetupGuideRules, PracticeTextFollowsModeAndShortcut)
{
    const struct {
        const char* mode;
        const char* label;
        const char* press;
        const char* release;
    } cases[] = {
        {"Удержание", "⌃⌥Пробел", "2. Зажмите ⌃⌥Пробел и произнесите фразу.", "3. Отпустите сочетание и дождитесь"},
        {"Переключение", "⌃⌥D", "2. Нажмите ⌃⌥D и произнесите фразу.", "3. Нажмите сочетание ещё раз и дождитесь"},
        {"Удержание", "Не задано", "2. Зажмите Не задано и произнесите фразу.", "3. Отпустите сочетание"},
        // Only the exact hold word takes the hold wording.
        {"удержание", "⌃⌥Пробел", "2. Нажмите ⌃⌥Пробел и", "3. Нажмите сочетание ещё раз"},
        {"", "⌃⌥Пробел", "2. Нажмите ⌃⌥Пробел и", "3. Нажмите сочетание ещё раз"},
    };
    for (const auto& c : cases) {
        // Step 4 is the one reached when all three flags are set, and the only step whose text
        // these cases vary.
        const QString text = setupInstructions(4, QString::fromUtf8(c.mode), QString::fromUtf8(c.label));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.press))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.release))) << text.toStdString();
        // Whatever the mode or label, the text keeps the same first and last lines.
        EXPECT_TRUE(text.startsWith(QStringLiteral("1. Откройте пустой документ в текстовом редакторе")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("результат можно вставить через Ctrl+V.")));
    }
}

TEST(SetupGuideRules, InstructionsSpeakOfThisDesktop)
{
    for (int step = 1; step <= 4; ++step) {
        const QString text = setupInstructions(step, QStringLiteral("Удержание"), QStringLiteral("Ctrl+Alt+Пробел"));
        // None of these words may appear at any of the four steps.
        for (const char* mac : {"Mac", "macOS", "Finder", "TextEdit", "⌘", "Apple"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(mac))) << step << ": " << mac;
    }
    // Mode and label are passed empty here.
    EXPECT_TRUE(setupInstructions(1, {}, {}).contains(QStringLiteral("распознаётся на компьютере")));
    EXPECT_TRUE(setupInstructions(2, {}, {}).contains(QStringLiteral("PulseAudio или PipeWire")));
    EXPECT_TRUE(setupInstructions(3, {}, {}).contains(QStringLiteral("AT-SPI")));
}
