// The shortcut sheet and its recorder, offscreen, over the stored shortcuts.
#include "helpers/ModelDoubles.h"

#include "Views/ShortcutRecorder.h"
#include "Platform/StoredShortcuts.h"
#include "Support/DTButton.h"
#include "Views/ContentView.h"
#include "Views/Dashboard.h"
#include "Views/ShortcutEditor.h"
#include "helpers/NamedWidgets.h"

#include <QTest>
#include <QToolButton>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

// SetUp selects the local engine and makes the harness ready so that dictation can start. TearDown
// resets the dictation shortcut after every test, whatever the test recorded.
struct ShortcutEditorTest : ::testing::Test {
    ModelHarness h;
    void SetUp() override
    {
        h.model->setLocalSelected(true);
        h.makeReady();
    }
    void TearDown() override { h.shortcuts->reset(ShortcutName::dictation); }

    // Clicking the field arms it. EXPECT rather than ASSERT is used so the field is still returned
    // to the caller if the field fails to arm.
    ShortcutRecorderField* armedField(ShortcutEditor* editor)
    {
        ShortcutRecorderField* field = named<ShortcutRecorderField>(editor, QStringLiteral("Диктовка"));
        field->click();
        EXPECT_TRUE(field->isRecording());
        return field;
    }
};

// X keysyms with the control and option flags, which are the two combinations these tests record
// and compare.
const KeyboardShortcut ctrlAltD{XK_d, ModifierFlag::control | ModifierFlag::option};
const KeyboardShortcut ctrlAltSpace{XK_space, ModifierFlag::control | ModifierFlag::option};

// The shortcut layer's own display texts, whatever form they take.
QString spaceText()
{
    return StoredShortcuts::displayText(ctrlAltSpace);
}
QString dText()
{
    return StoredShortcuts::displayText(ctrlAltD);
}

} // namespace

TEST_F(ShortcutEditorTest, OpenedFromTheShortcutRowAndClosedEveryWay)
{
    ContentView view(h.model.get());
    view.show();
    // Dictation is started first, so opening the editor has something running that it must cancel.
    h.model->startDictation();
    ASSERT_EQ(h.model->phase(), DictationPhase::recording);
    // The row is only there while idle; the button cancels whatever runs before it opens.
    h.model->cancelDictation();
    auto* row = named<QAbstractButton>(&view, QStringLiteral("Изменить горячую клавишу"));
    ASSERT_NE(row, nullptr);
    row->click();
    // The click raises the view's showShortcut flag, and the view then shows the editor.
    ASSERT_TRUE(view.showShortcut());
    ShortcutEditor* editor = view.findChild<ShortcutEditor*>();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(h.model->editingShortcut());

    // While the sheet is up the shortcut starts nothing, in either mode.
    for (const char* mode : {"Удержание", "Переключение"}) {
        h.model->setMode(QString::fromUtf8(mode));
        h.shortcuts->press(ShortcutName::dictation);
        h.shortcuts->release(ShortcutName::dictation);
        EXPECT_EQ(h.model->phase(), DictationPhase::idle) << mode;
    }
    // The recorder was started only once, by the startDictation call above; the presses while the
    // sheet was up started nothing.
    EXPECT_EQ(h.recorder->started.size(), 1);

    named<QAbstractButton>(editor, QStringLiteral("Готово"))->click();
    EXPECT_FALSE(view.showShortcut());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(h.model->editingShortcut());

    // Escape and Return close it too, each with the flag down and the label refreshed.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        // The sheet is reopened on each pass, so each key closes it from the open state.
        view.setShowShortcut(true);
        ASSERT_TRUE(h.model->editingShortcut());
        // A stale label is set so that the check below proves that closing rewrote the label.
        h.model->setShortcutLabel(QStringLiteral("stale"));
        QTest::keyClick(editor, key);
        EXPECT_FALSE(view.showShortcut()) << key;
        EXPECT_FALSE(h.model->editingShortcut()) << key;
        EXPECT_EQ(h.model->shortcutLabel(), spaceText()) << key;
    }
    // Once the sheet is closed, a press in hold mode records again; the release afterwards ends
    // the hold.
    h.model->setMode(QStringLiteral("Удержание"));
    h.shortcuts->press(ShortcutName::dictation);
    EXPECT_EQ(h.model->phase(), DictationPhase::recording);
    h.shortcuts->release(ShortcutName::dictation);
}

TEST_F(ShortcutEditorTest, RecordsAComboKeepsOnEscapeClearsOnBackspace)
{
    ShortcutEditor editor(h.model.get());
    editor.show();
    ShortcutRecorderField* field = armedField(&editor);
    // A letter alone would be taken from every field: the recorder waits for a real combination.
    QTest::keyClick(field, Qt::Key_D);
    EXPECT_TRUE(field->isRecording());
    // With both modifiers held the combination counts: recording stops and the store holds
    // Ctrl+Alt+D.
    QTest::keyClick(field, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(field->isRecording());
    EXPECT_EQ(h.shortcuts->shortcut(ShortcutName::dictation), ctrlAltD);
    EXPECT_EQ(field->text(), dText());
    // The label follows when the sheet closes.
    EXPECT_EQ(h.model->shortcutLabel(), spaceText());

    field = armedField(&editor);
    // Escape only disarms the recorder; the stored combination and the open sheet both stay.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isRecording());
    EXPECT_TRUE(editor.isVisible()) << "Escape while recording belongs to the recorder";
    EXPECT_EQ(h.shortcuts->shortcut(ShortcutName::dictation), ctrlAltD);

    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        // Ctrl+Alt+D is restored on each pass, so each of the two keys is shown clearing a
        // shortcut that is set.
        h.shortcuts->setShortcut(ShortcutName::dictation, ctrlAltD);
        field = armedField(&editor);
        QTest::keyClick(field, key);
        EXPECT_EQ(h.shortcuts->shortcut(ShortcutName::dictation), std::nullopt) << key;
        EXPECT_EQ(field->text(), QStringLiteral("Не задано"));
    }
    named<QAbstractButton>(&editor, QStringLiteral("Готово"))->click();
    // Once Done is pressed, the label takes the "not set" text as well.
    EXPECT_EQ(h.model->shortcutLabel(), QStringLiteral("Не задано"));
}

TEST_F(ShortcutEditorTest, DefaultBringsBackCtrlAltSpaceAndKeepsTheSheetOpen)
{
    // The test starts from Ctrl+Alt+D, so the change made by the default button can be seen.
    h.shortcuts->setShortcut(ShortcutName::dictation, ctrlAltD);
    ShortcutEditor editor(h.model.get());
    editor.show();
    named<QAbstractButton>(&editor, QStringLiteral("По умолчанию"))->click();
    // The default button does not close the sheet, unlike Done.
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(h.shortcuts->shortcut(ShortcutName::dictation), ctrlAltSpace);
    EXPECT_EQ(h.model->shortcutLabel(), spaceText());
    EXPECT_EQ(named<ShortcutRecorderField>(&editor, QStringLiteral("Диктовка"))->text(), spaceText());
}

TEST_F(ShortcutEditorTest, ACombinationHeldByAnotherClientSaysSo)
{
    ShortcutEditor editor(h.model.get());
    editor.show();
    // Marks the dictation combination as held elsewhere before it is recorded.
    h.shortcuts->setAvailable(ShortcutName::dictation, false);
    ShortcutRecorderField* field = armedField(&editor);
    QTest::keyClick(field, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    // The field appends the held-elsewhere note to the shortcut's display text, and the label
    // carries the same note once Done is pressed.
    EXPECT_EQ(field->text(), dText() + QStringLiteral(" (занято другим приложением)"));
    named<QAbstractButton>(&editor, QStringLiteral("Готово"))->click();
    EXPECT_EQ(h.model->shortcutLabel(), dText() + QStringLiteral(" (занято другим приложением)"));
    // Availability is restored before the test ends.
    h.shortcuts->setAvailable(ShortcutName::dictation, true);
}

TEST_F(ShortcutEditorTest, ReturnWhileRecordingIsAShortcutNotDone)
{
    ShortcutEditor editor(h.model.get());
    editor.show();
    ShortcutRecorderField* field = armedField(&editor);
    // Return with Ctrl goes to the armed recorder as a combination instead of closing the sheet.
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(h.shortcuts->shortcut(ShortcutName::dictation), (KeyboardShortcut{XK_Return, ModifierFlag::control}));
}

TEST_F(ShortcutEditorTest, EveryOpeningShowsTheShortcutInForce)
{
    ContentView view(h.model.get());
    view.show();
    view.setShowShortcut(true);
    ShortcutEditor* editor = view.findChild<ShortcutEditor*>();
    // The field is taken from the first opening; the check below proves the same editor is reused.
    ShortcutRecorderField* field = named<ShortcutRecorderField>(editor, QStringLiteral("Диктовка"));
    named<QAbstractButton>(editor, QStringLiteral("Готово"))->click();
    // Meanwhile the settings window's editor records another combination.
    h.shortcuts->setShortcut(ShortcutName::dictation, ctrlAltD);

    view.setShowShortcut(true);
    ASSERT_EQ(view.findChild<ShortcutEditor*>(), editor) << "the sheet is built once";
    // Reopening refreshes both the text and the accessible description to the shortcut now stored.
    EXPECT_EQ(field->text(), dText());
    EXPECT_EQ(field->accessibleDescription(), dText());
    named<QAbstractButton>(editor, QStringLiteral("По умолчанию"))->click();
    EXPECT_EQ(field->text(), spaceText());
    EXPECT_EQ(field->accessibleDescription(), spaceText());
    named<QAbstractButton>(editor, QStringLiteral("Готово"))->click();
}
