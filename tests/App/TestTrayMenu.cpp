/*
 * Tests the tray menu on three levels. The pure dictationItem function turns selection, phase and
 * readiness into the dictation item. UpdateCheckButton supplies the update item's two labels. A
 * live TrayMenu, built on a ModelHarness model and an AppUpdates store, must keep its items in
 * order with their shortcuts and change the dictation and update items when the model or the store
 * changes.
 */
#include "App/TrayMenu.h"
#include "Stores/AppUpdates.h"
#include "Support/UpdateCheckButton.h"
#include "helpers/ModelDoubles.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

TEST(TrayMenu, DictationItemFollowsSelectionPhaseAndReadiness)
{
    // In each expected item the first field follows selected, the second is whether the item is
    // enabled, and the third is its label.
    struct Row {
        bool selected;
        DictationPhase phase;
        bool canDictate;
        DictationItem item;
    };
    const QString start = QStringLiteral("Начать диктовку");
    const QString stop = QStringLiteral("Остановить запись");
    // For example, processing with readiness gives a disabled start label, while recording shows
    // the stop label whether or not dictation is ready.
    const std::vector<Row> rows = {
        {false, DictationPhase::idle, true, {false, true, start}},
        {true, DictationPhase::idle, true, {true, true, start}},
        {true, DictationPhase::idle, false, {true, false, start}},
        {true, DictationPhase::recording, true, {true, true, stop}},
        {true, DictationPhase::recording, false, {true, false, stop}},
        {true, DictationPhase::processing, true, {true, false, start}},
        {true, DictationPhase::result, true, {true, true, start}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(dictationItem(row.selected, row.phase, row.canDictate), row.item)
            << row.selected << int(row.phase) << row.canDictate;
    EXPECT_EQ(UpdateCheckButton::title(false), QStringLiteral("Проверить обновления…"));
    EXPECT_EQ(UpdateCheckButton::title(true), QStringLiteral("Проверяем обновления…"));
}

TEST(TrayMenu, ItemsInOrderAndLive)
{
    ModelHarness harness;
    AppUpdates updates(QStringLiteral("http://127.0.0.1:9"), 5);
    TrayMenu tray(harness.model.get(), &updates);
    QStringList texts;
    // Separators are written as a dash, so each position in the expected list equals the action's
    // index.
    for (QAction* action : tray.menu()->actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(texts,
        QStringList({"Диктаро · На вашем компьютере", "—", "Открыть Диктаро", "Настройки…", "Проверить обновления…",
            "Начать диктовку", "Отменить диктовку", "—", "Завершить Диктаро"}));
    // These indexes count the separators: 3 is settings, 4 the update check, 5 dictation and 8
    // quit.
    const auto actions = tray.menu()->actions();
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(actions[8]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QAction* dictation = actions[5];
    EXPECT_FALSE(dictation->isVisible()); // no model chosen yet
    harness.model->setLocalSelected(true);
    EXPECT_TRUE(dictation->isVisible());
    harness.model->setPhase(DictationPhase::recording);
    EXPECT_EQ(dictation->text(), QStringLiteral("Остановить запись"));

    // The check item reads and locks while a check runs (nothing listens on port 9).
    updates.check(false);
    // Checked right after check() with no waiting, so the label and lock change as soon as the
    // check starts.
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Проверяем обновления…"));
    EXPECT_FALSE(actions[4]->isEnabled());
}
