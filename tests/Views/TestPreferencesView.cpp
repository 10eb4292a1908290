// The settings window's content on a model with test doubles: the tab mirror, the controls'
// bindings, the model tab's card and alert, and the dictionary editor.
#include "helpers/ModelDoubles.h"
#include "helpers/WaitFor.h"

#include "Base/LocalFailure.h"
#include "Services/LocalSpeech.h"
#include "Support/AlertTitle.h"
#include "Support/DTButton.h"
#include "Support/LinkButton.h"
#include "Views/ControlTab.h"
#include "Views/DictionaryEditorRules.h"
#include "Views/DictionaryView.h"
#include "Views/MicrophonePicker.h"
#include "Views/ModelCard.h"
#include "Views/ModelNoticesSheet.h"
#include "Views/ModelPicker.h"
#include "Views/ModelProgress.h"
#include "Views/ModelRow.h"
#include "Views/ModelsTab.h"
#include "Views/PermissionsTab.h"
#include "Views/PreferencesView.h"
#include "Views/SegmentedPicker.h"
#include "Views/ShortcutEditor.h"
#include "Support/ThemedLabel.h"
#include "Support/ToggleSwitch.h"
#include "helpers/NamedWidgets.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Converts to a UTF-8 std::string so that gtest compares against the UTF-8 literals below and
// prints the Cyrillic values readably when a check fails.
std::string text(const QString& value)
{
    return value.toStdString();
}

// The tab shown: the page at the top of the window's scroll area.
template <typename T>
T* shownPage(QWidget* view)
{
    // Uses the first QScrollArea found in the view and item 0 of its page's layout. An empty
    // layout yields a null item, and so a null result.
    QLayoutItem* top = view->findChild<QScrollArea*>()->widget()->layout()->itemAt(0);
    // qobject_cast gives nullptr when the page shown is of another type, so page<ModelsTab>() !=
    // nullptr tells which tab is up.
    return top ? qobject_cast<T*>(top->widget()) : nullptr;
}

// Each test gets a model harness with test doubles, a reference to its model and an optional view.
// The view is held by unique_ptr so a test can destroy it and open a fresh one on the same model.
struct Settings : ::testing::Test {
    ModelHarness h;
    // Bound in declaration order, after h is built; moving h below this line would bind to an
    // unbuilt harness.
    StagedModel& m = *h.model;
    std::unique_ptr<PreferencesView> view;

    void SetUp() override
    {
        // ControlTab reads microphones from a static source. Here it reads h.system->inputs
        // through the captured this, so inputs appended later show on a refresh. The default name
        // is fixed, which is why the first entry reads "Системный · Встроенный".
        ControlTab::setDeviceSource({[this] { return h.system->inputs; }, [] { return QStringLiteral("Встроенный"); }});
    }
    void TearDown() override
    {
        // The view goes first, while the model it shows and the device source it reads still
        // exist.
        view.reset();
        // The device source is static, shared by every test, so the real one is put back.
        ControlTab::setDeviceSource({&AudioInputs::list, &AudioInputs::defaultName});
        // Folders written by writeMarker would otherwise make a model look installed in the next
        // test.
        for (auto model : allLocalModels)
            QDir(LocalSpeech::folder(model)).removeRecursively();
    }
    PreferencesView& open()
    {
        // Each call builds a new view, which starts on the model's current settingsTab; the first
        // test relies on this after reset().
        view = std::make_unique<PreferencesView>(&m);
        view->resize(700, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // Layout requests from showing arrive as posted events; without delivering them, sizes and
        // visibility checked next may be stale.
        deliverPosted(); // the layouts the showing asked for
        return *view;
    }
    template <typename T>
    T* page() const { return shownPage<T>(view.get()); }
    // The tab picker is found by its name "Раздел настроек", not by type.
    SegmentedPicker* tabPicker() const { return named<SegmentedPicker>(view.get(), QStringLiteral("Раздел настроек")); }
    QWidget* readinessBar() const { return view->findChild<QWidget*>(QStringLiteral("readiness")); }
    // What the readiness bar says, beside its symbol.
    QString readinessText() const
    {
        // Labels with empty text, such as the symbol, are skipped; the rest are joined with
        // newlines, in findChildren order.
        QStringList said;
        for (QLabel* label : readinessBar()->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                said << label->text();
        return said.join(QLatin1Char('\n'));
    }
};

// A permission's card on the tab, known by its title.
PermissionCard* permissionCard(QWidget* tab, const QString& title)
{
    // Returns the first card holding a QLabel that named finds by the title, or nullptr if no card
    // has one.
    for (PermissionCard* card : tab->findChildren<PermissionCard*>())
        if (named<QLabel>(card, title))
            return card;
    return nullptr;
}

// The card's button, which installs the model or tries again.
DTButton* installButton(ModelCard* card)
{
    // The first DTButton under the card; the tests use it for both "Установить модель" and
    // "Повторить".
    return card->findChild<DTButton*>();
}

QLabel* errorLine(ModelsTab* tab)
{
    // Found by object name, so the label is reached even while hidden.
    return tab->findChild<QLabel*>(QStringLiteral("errorLine"));
}

} // namespace

// A fresh model opens on "Модели". After reset and a new tab on the model, the reopened view
// starts on that tab.
TEST_F(Settings, OpensOnTheModelsTabByDefaultAndOnTheTabTheModelNames)
{
    open();
    EXPECT_EQ(text(view->tab()), "Модели");
    EXPECT_NE(page<ModelsTab>(), nullptr);
    view.reset();
    m.setSettingsTab(QStringLiteral("Разрешения"));
    open();
    EXPECT_EQ(text(tabPicker()->value()), "Разрешения");
    EXPECT_NE(page<PermissionsTab>(), nullptr);
}

// The spy counts the model's tab signals. A click writes the model once, a model change moves the
// view without writing back, and a click on the checked segment writes nothing.
TEST_F(Settings, TabMirrorConvergesInBothDirectionsWithoutALoop)
{
    open();
    QSignalSpy modelChanges(&m, &AppModel::settingsTabChanged);
    tabPicker()->segment(QStringLiteral("Словарь"))->click();
    EXPECT_EQ(text(m.settingsTab()), "Словарь");
    EXPECT_EQ(modelChanges.count(), 1);
    EXPECT_NE(page<DictionaryView>(), nullptr);

    m.setSettingsTab(QStringLiteral("Управление"));
    // Two, not three: the view's following of the model does not echo the change back into it.
    EXPECT_EQ(modelChanges.count(), 2);
    EXPECT_EQ(text(view->tab()), "Управление");
    EXPECT_TRUE(tabPicker()->segment(QStringLiteral("Управление"))->isChecked());
    EXPECT_NE(page<ControlTab>(), nullptr);

    // Picking the segment already shown changes nothing anywhere.
    tabPicker()->segment(QStringLiteral("Управление"))->click();
    EXPECT_EQ(modelChanges.count(), 2);
}

// An unknown title is kept as is by both the view and the model. The picker then has no checked
// segment, and ControlTab is shown in its place.
TEST_F(Settings, AnUnknownTitleShowsTheControlTab)
{
    open();
    m.setSettingsTab(QStringLiteral("Диктовка"));
    EXPECT_EQ(text(view->tab()), "Диктовка");
    EXPECT_NE(page<ControlTab>(), nullptr);
    EXPECT_TRUE(tabPicker()->value().isEmpty());
    EXPECT_EQ(text(m.settingsTab()), "Диктовка");
}

TEST_F(Settings, MicrophonePickerShowsAnAbsentDeviceAndFollowsARefresh)
{
    // The chosen UID is not among the inputs. The 3 entries are the system default, "USB Mic" and
    // a placeholder for the absent device, which becomes current.
    m.setInputUID(QStringLiteral("desk-mic"));
    m.setSettingsTab(QStringLiteral("Управление"));
    open();
    QComboBox* picker = named<QComboBox>(page<ControlTab>(), QStringLiteral("Микрофон"));
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(text(picker->itemText(0)), "Системный · Встроенный");
    EXPECT_EQ(text(picker->itemText(1)), "USB Mic");
    EXPECT_EQ(text(picker->currentText()), "Выбранный микрофон отключён");

    // After the refresh the count is still 3, because the now present "Desk Mic" takes the
    // placeholder's place.
    h.system->inputs.append({QStringLiteral("desk-mic"), QStringLiteral("Desk Mic")});
    named<QAbstractButton>(page<ControlTab>(), QStringLiteral("Обновить микрофоны"))->click();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(text(picker->currentText()), "Desk Mic");

    // setCurrentIndex does not emit activated in Qt, which fires only on user interaction, so the
    // signal is emitted by hand. Index 0, the system default, clears inputUID.
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    EXPECT_TRUE(m.inputUID().isEmpty());

    // While recording, only the microphone picker locks; the mode picker and the shortcut button
    // stay usable.
    m.setPhase(DictationPhase::recording);
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_TRUE(named<SegmentedPicker>(page<ControlTab>(), QStringLiteral("Режим записи"))->isEnabled());
    EXPECT_TRUE(named<QAbstractButton>(page<ControlTab>(), QStringLiteral("Изменить сочетание клавиш"))->isEnabled());
    m.setPhase(DictationPhase::idle);
    EXPECT_TRUE(picker->isEnabled());
}

// Picker clicks write the model and model setters move the pickers. Selecting
// LocalModelChoice::gigaam locks the language to "Русский" and explains why in the tooltip.
TEST_F(Settings, RowPickersAreBoundBothWaysAndLanguageLocksForGigaAM)
{
    m.setSettingsTab(QStringLiteral("Управление"));
    open();
    ControlTab* tab = page<ControlTab>();
    auto* language = named<SegmentedPicker>(tab, QStringLiteral("Язык"));
    ASSERT_NE(language, nullptr);
    named<SegmentedPicker>(tab, QStringLiteral("Режим записи"))->segment(QStringLiteral("Переключение"))->click();
    EXPECT_EQ(text(m.mode()), "Переключение");
    m.setAppearance(QStringLiteral("Тёмная"));
    EXPECT_EQ(text(named<SegmentedPicker>(tab, QStringLiteral("Оформление"))->value()), "Тёмная");
    language->segment(QStringLiteral("English"))->click();
    EXPECT_EQ(text(m.language()), "English");
    EXPECT_TRUE(language->isEnabled());
    EXPECT_EQ(text(language->toolTip()), "Язык диктовки");

    m.selectModel(LocalModelChoice::gigaam);
    EXPECT_FALSE(language->isEnabled());
    EXPECT_EQ(text(language->toolTip()), "GigaAM распознаёт только русский язык");
    EXPECT_EQ(text(language->value()), "Русский");
}

// makeReady lets startDictation reach recording. Opening the shortcut editor cancels it to idle
// and raises editingShortcut.
TEST_F(Settings, ShortcutButtonCancelsTheDictationAndTheSheetHoldsTheEditingFlag)
{
    h.makeReady();
    m.setSettingsTab(QStringLiteral("Управление"));
    open();
    m.startDictation();
    ASSERT_EQ(m.phase(), DictationPhase::recording);
    named<QAbstractButton>(page<ControlTab>(), QStringLiteral("Изменить сочетание клавиш"))->click();
    EXPECT_EQ(m.phase(), DictationPhase::idle);
    EXPECT_TRUE(m.editingShortcut());
    ASSERT_NE(view->findChild<ShortcutEditor*>(), nullptr);
    // Rejecting closes the sheet the same way any other closing would.
    view->findChild<ShortcutEditor*>()->reject(); // closed by any means
    // The flag is checked only after posted events run, as the closing is handled through them.
    deliverPosted();
    EXPECT_FALSE(m.editingShortcut());
}

// The bar stays hidden until canDictate. Its text changes with h.system->trusted, and it hides
// again once a dictation starts.
TEST_F(Settings, ReadinessBarFollowsTheModel)
{
    open();
    EXPECT_FALSE(readinessBar()->isVisibleTo(view.get()));
    h.makeReady();
    m.refreshPermissions();
    ASSERT_TRUE(m.canDictate());
    EXPECT_TRUE(readinessBar()->isVisibleTo(view.get()));
    EXPECT_EQ(text(readinessText()), "Диктовка и автовставка готовы");
    h.system->trusted = false;
    m.refreshPermissions();
    EXPECT_EQ(text(readinessText()), "Диктовка готова · автовставка не разрешена");
    m.startDictation();
    EXPECT_FALSE(readinessBar()->isVisibleTo(view.get()));
}

// A denied microphone gets a "Разрешить" button and a "Нужно разрешение" label; a trusted
// insertion gets "Настройки" and "Разрешено". Accessible names carry the card's title.
TEST_F(Settings, PermissionCardsNameTheirButtons)
{
    h.system->status = SystemAccess::MicrophoneStatus::denied;
    h.system->trusted = true;
    m.refreshPermissions();
    m.setSettingsTab(QStringLiteral("Разрешения"));
    open();
    PermissionsTab* tab = page<PermissionsTab>();
    PermissionCard* microphone = permissionCard(tab, QStringLiteral("Микрофон"));
    PermissionCard* insertion = permissionCard(tab, QStringLiteral("Вставка текста"));
    ASSERT_TRUE(microphone && insertion);
    EXPECT_EQ(text(microphone->findChild<LinkButton*>()->accessibleName()), "Разрешить: Микрофон");
    EXPECT_NE(named<QLabel>(microphone, QStringLiteral("Нужно разрешение")), nullptr);
    EXPECT_EQ(text(insertion->findChild<LinkButton*>()->accessibleName()), "Настройки: Вставка текста");
    EXPECT_NE(named<QLabel>(insertion, QStringLiteral("Разрешено")), nullptr);
    insertion->findChild<LinkButton*>()->click();
    // Either a prompt or a pane opening counts, so the sum is checked rather than one counter.
    EXPECT_GT(h.system->prompts + h.system->accessibilityPanes, 0);
}

TEST_F(Settings, ModelRowsShowSelectionPresenceAndLockDuringAnOperation)
{
    // The marker makes whisper present on disk while parakeet, selected by default, is not
    // downloaded.
    writeMarker(LocalModelChoice::whisper);
    open();
    ModelPicker* picker = page<ModelsTab>()->findChild<ModelPicker*>();
    ModelRow* parakeet = picker->row(LocalModelChoice::parakeet);
    ModelRow* whisper = picker->row(LocalModelChoice::whisper);
    EXPECT_EQ(text(parakeet->objectName()), "model.parakeet");
    EXPECT_TRUE(parakeet->isSelected());
    EXPECT_FALSE(whisper->isSelected());
    EXPECT_EQ(text(whisper->statusText()), "На компьютере");
    EXPECT_EQ(text(parakeet->statusText()), "Не скачана");

    // A row click selects the model and moves the selection mark off the previous row.
    picker->row(LocalModelChoice::gigaam)->click();
    EXPECT_EQ(m.selectedModel(), LocalModelChoice::gigaam);
    EXPECT_TRUE(picker->row(LocalModelChoice::gigaam)->isSelected());
    EXPECT_FALSE(parakeet->isSelected());

    // The card installs the selected gigaam. While it downloads, every model row locks, but the
    // credits button stays enabled.
    installButton(page<ModelsTab>()->findChild<ModelCard*>())->click();
    ASSERT_TRUE(m.downloading());
    for (auto model : allLocalModels)
        EXPECT_FALSE(picker->row(model)->isEnabled());
    EXPECT_TRUE(named<QAbstractButton>(picker, QStringLiteral("Авторы моделей и лицензии"))->isEnabled());
}

// The card goes notInstalled → downloading → installed, driven by the speech double's recorded
// preparation.
TEST_F(Settings, ModelCardGoesThroughDownloadingToInstalled)
{
    open();
    ModelCard* card = page<ModelsTab>()->findChild<ModelCard*>();
    EXPECT_EQ(card->state(), ModelTabRules::CardState::notInstalled);
    EXPECT_EQ(text(installButton(card)->text()), "Установить модель");
    installButton(card)->click();
    deliverPosted();
    EXPECT_EQ(card->state(), ModelTabRules::CardState::downloading);
    EXPECT_TRUE(named<QAbstractButton>(card, QStringLiteral("Отменить"))->isVisibleTo(card));

    auto& preparation = h.speech->preparations.back();
    // 999 of 1000 bytes is 99.9%, which the card shows as "99% файлов": the share is not rounded
    // up to 100 before the files are all there.
    preparation.progress(DownloadStatus{999, 1000, QStringLiteral("Скачиваем модель"), /*downloading=*/true});
    deliverPosted();
    auto* progress = card->findChild<ModelProgress*>();
    EXPECT_FALSE(progress->isIndeterminate());
    // The byte counts and the share of the files, known by what they read now.
    QLabel* percent = named<QLabel>(card, QStringLiteral("99% файлов"));
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(text(percent->text()), "99% файлов");
    EXPECT_TRUE(percent->isVisibleTo(card));
    ASSERT_FALSE(m.downloadSummary().isEmpty());
    QLabel* summary = named<QLabel>(card, m.downloadSummary());
    ASSERT_NE(summary, nullptr);

    // downloading is left out here, and the card switches to an indeterminate bar. It hides the
    // percent and the byte summary and shows the status text instead.
    preparation.progress(DownloadStatus{1000, 1000, QStringLiteral("Проверяем файлы")});
    deliverPosted();
    EXPECT_TRUE(progress->isIndeterminate());
    EXPECT_FALSE(percent->isVisibleTo(card));
    EXPECT_FALSE(summary->isVisibleTo(card));
    EXPECT_NE(named<QLabel>(card, QStringLiteral("Проверяем файлы")), nullptr);

    // The marker is written before done() so that the finished install finds the files of
    // parakeet, the default selection, on disk.
    writeMarker(m.selectedModel());
    // done(nullptr) reports success; the next deliverPosted lets the card and rows react.
    preparation.done(nullptr);
    deliverPosted();
    EXPECT_EQ(card->state(), ModelTabRules::CardState::installed);
    EXPECT_EQ(text(page<ModelsTab>()->findChild<ModelPicker*>()->row(LocalModelChoice::parakeet)->statusText()), "На компьютере");
}

// Cancel hides at once, but the card stays downloading until the preparation reports back. A later
// plain failure resets the card to "Повторить" with a selectable error line.
TEST_F(Settings, CancelDisappearsAtOnceAndAFailureShowsTheInterruptedLookAndTheErrorLine)
{
    open();
    ModelCard* card = page<ModelsTab>()->findChild<ModelCard*>();
    EXPECT_FALSE(errorLine(page<ModelsTab>())->isVisibleTo(view.get()));
    installButton(card)->click();
    deliverPosted();
    ASSERT_TRUE(named<QAbstractButton>(card, QStringLiteral("Отменить"))->isVisibleTo(card));
    named<QAbstractButton>(card, QStringLiteral("Отменить"))->click();
    EXPECT_FALSE(named<QAbstractButton>(card, QStringLiteral("Отменить"))->isVisibleTo(card));
    EXPECT_EQ(card->state(), ModelTabRules::CardState::downloading);
    // This failure ends the cancelled preparation; per the comment below, it is reported as a
    // cancel and shows no error.
    h.speech->preparations.back().done(std::make_exception_ptr(LocalFailure(QStringLiteral("Сервер не отвечает"))));
    deliverPosted();
    // A failure after the cancel is reported as a cancel; a plain failure shows the error.
    installButton(card)->click();
    h.speech->preparations.back().done(std::make_exception_ptr(LocalFailure(QStringLiteral("Сервер не отвечает"))));
    deliverPosted();
    EXPECT_EQ(card->state(), ModelTabRules::CardState::notInstalled);
    EXPECT_EQ(text(installButton(card)->text()), "Повторить");
    QLabel* error = errorLine(page<ModelsTab>());
    EXPECT_TRUE(error->isVisibleTo(view.get()));
    EXPECT_EQ(text(error->text()), "Сервер не отвечает");
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// "Отмена" leaves the model installed with no removal recorded. "Удалить" records one removal,
// shows the card as busy, and reaching notInstalled needs the removal's callback.
TEST_F(Settings, RemovalAlertCancelKeepsAndDeleteRemoves)
{
    h.makeReady();
    open();
    ModelCard* card = page<ModelsTab>()->findChild<ModelCard*>();
    ASSERT_EQ(card->state(), ModelTabRules::CardState::installed);
    named<QAbstractButton>(card, QStringLiteral("Удалить модель"))->click();
    QMessageBox* alert = view->findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(text(alert->text()), "Удалить локальную модель?");
    QList<QAbstractButton*> buttons = alert->buttons();
    // Looks a button up by its text each time it is called, or returns nullptr.
    auto button = [&](const QString& title) -> QAbstractButton* {
        for (QAbstractButton* b : alert->buttons())
            if (b->text() == title)
                return b;
        return nullptr;
    };
    ASSERT_NE(button("Отмена"), nullptr);
    button("Отмена")->click();
    deliverPosted();
    EXPECT_TRUE(h.speech->removals.empty());
    EXPECT_EQ(card->state(), ModelTabRules::CardState::installed);

    named<QAbstractButton>(card, QStringLiteral("Удалить модель"))->click();
    alert = view->findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    // Clicks every button titled "Удалить"; exactly one removal is then expected.
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == QStringLiteral("Удалить"))
            b->click();
    deliverPosted();
    ASSERT_EQ(h.speech->removals.size(), 1u);
    EXPECT_EQ(card->state(), ModelTabRules::CardState::downloading);
    // The second member of the recorded removal is its completion; nullptr reports success.
    h.speech->removals.back().second(nullptr);
    deliverPosted();
    EXPECT_EQ(card->state(), ModelTabRules::CardState::notInstalled);
}

// The sheet opens at 580×460 and shows ModelTabRules::modelNotices() unchanged, leading '#'
// included.
TEST_F(Settings, NoticesSheetShowsTheDocumentVerbatim)
{
    open();
    named<QAbstractButton>(page<ModelsTab>()->findChild<ModelPicker*>(), QStringLiteral("Авторы моделей и лицензии"))->click();
    auto* notices = view->findChild<ModelNoticesSheet*>();
    ASSERT_NE(notices, nullptr);
    EXPECT_EQ(notices->size(), QSize(580, 460));
    QLabel* body = named<QLabel>(notices, QStringLiteral("Модели и лицензии"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), ModelTabRules::modelNotices());
    EXPECT_TRUE(body->text().startsWith('#'));
    named<QAbstractButton>(notices, QStringLiteral("Готово"))->click();
    // The sheet is gone only after later event processing, so it is polled for.
    EXPECT_TRUE(waitFor([&] { return view->findChild<ModelNoticesSheet*>() == nullptr; }));
}

// "Добавить" needs both fields filled. Return adds only from the replacement field, and a success
// clears the inputs and hides the empty-list text.
TEST_F(Settings, DictionaryEditorAddsByButtonAndReturnAndRefuses)
{
    m.setSettingsTab(QStringLiteral("Словарь"));
    open();
    DictionaryView* editor = page<DictionaryView>();
    EXPECT_TRUE(named<QLabel>(editor, DictionaryEditorRules::emptyListText())->isVisibleTo(editor));
    EXPECT_FALSE(named<QAbstractButton>(editor, QStringLiteral("Добавить"))->isEnabled());
    named<QLineEdit>(editor, QStringLiteral("Модель пишет"))->insert(QStringLiteral("гит хаб"));
    EXPECT_FALSE(named<QAbstractButton>(editor, QStringLiteral("Добавить"))->isEnabled());
    named<QLineEdit>(editor, QStringLiteral("Заменять на"))->insert(QStringLiteral("GitHub"));
    EXPECT_TRUE(named<QAbstractButton>(editor, QStringLiteral("Добавить"))->isEnabled());
    // Return after the phrase adds nothing yet; after the replacement it adds, as the button does.
    QTest::keyClick(named<QLineEdit>(editor, QStringLiteral("Модель пишет")), Qt::Key_Return);
    EXPECT_TRUE(m.dictionaryRules().isEmpty());
    QTest::keyClick(named<QLineEdit>(editor, QStringLiteral("Заменять на")), Qt::Key_Return);
    ASSERT_EQ(m.dictionaryRules().size(), 1);
    EXPECT_TRUE(named<QLineEdit>(editor, QStringLiteral("Модель пишет"))->text().isEmpty());
    EXPECT_FALSE(named<QLabel>(editor, DictionaryEditorRules::emptyListText())->isVisibleTo(editor));
    // The rule's id keys its switch and remove button, whose accessible names carry the heard
    // phrase.
    const QUuid id = m.dictionaryRules().first().id;
    ASSERT_NE(editor->ruleSwitch(id), nullptr);
    EXPECT_EQ(text(editor->ruleSwitch(id)->accessibleName()), "Применять: гит хаб");
    EXPECT_EQ(text(editor->ruleRemoveButton(id)->accessibleName()), "Удалить правило: гит хаб");

    // The same phrase in another case is refused and the texts stay until a later success.
    named<QLineEdit>(editor, QStringLiteral("Модель пишет"))->insert(QStringLiteral("Гит Хаб"));
    named<QLineEdit>(editor, QStringLiteral("Заменять на"))->insert(QStringLiteral("Github"));
    named<QAbstractButton>(editor, QStringLiteral("Добавить"))->click();
    EXPECT_EQ(m.dictionaryRules().size(), 1);
    EXPECT_EQ(text(editor->error()), text(DictionaryEditorRules::refusalMessage()));
    EXPECT_EQ(text(named<QLineEdit>(editor, QStringLiteral("Модель пишет"))->text()), "Гит Хаб");
    named<QLineEdit>(editor, QStringLiteral("Модель пишет"))->setText(QStringLiteral("джава"));
    EXPECT_FALSE(editor->error().isEmpty()); // typing keeps the message
    named<QAbstractButton>(editor, QStringLiteral("Добавить"))->click();
    EXPECT_EQ(m.dictionaryRules().size(), 2);
    EXPECT_TRUE(editor->error().isEmpty());
    EXPECT_TRUE(named<QLineEdit>(editor, QStringLiteral("Заменять на"))->text().isEmpty());
    // With "Добавить" off, Return adds nothing either.
    QTest::keyClick(named<QLineEdit>(editor, QStringLiteral("Заменять на")), Qt::Key_Return);
    EXPECT_EQ(m.dictionaryRules().size(), 2);

    // Each click flips the rule's enabled flag in the model and the switch's own check.
    editor->ruleSwitch(id)->click();
    EXPECT_FALSE(m.dictionaryRules().first().enabled);
    EXPECT_FALSE(editor->ruleSwitch(id)->isChecked());
    editor->ruleSwitch(id)->click();
    EXPECT_TRUE(m.dictionaryRules().first().enabled);

    // Iterates over a copy, since each removal changes the model's list. Posted events are
    // delivered after each click before the next button is looked up.
    for (const DictionaryRule& rule : QList<DictionaryRule>(m.dictionaryRules())) {
        editor->ruleRemoveButton(rule.id)->click();
        deliverPosted();
    }
    EXPECT_TRUE(m.dictionaryRules().isEmpty());
    EXPECT_TRUE(named<QLabel>(editor, DictionaryEditorRules::emptyListText())->isVisibleTo(editor));
}

// A list with one damaged entry and a non-JSON value both count as unreadable. Either way the
// model keeps the old text in a file whose path unreadableDictionary() returns, and one visible
// label names it.
TEST(DictionaryPage, SaysInOneSentenceWhereTheDictionaryThatCouldNotBeReadIsKept)
{
    const QByteArray rule = R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","heard":"h","written":"w","enabled":true})";
    struct Case {
        const char* name;
        QByteArray stored;
        bool unreadable;
    } const cases[] = {
        {"OneDamagedRule", '[' + rule + R"(,{"id":1}])", true},
        {"NotJson", QByteArray("not json"), true},
        {"ValidList", '[' + rule + ']', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda stores the case's bytes under "local.dictionary" before the model reads its
        // defaults.
        ModelHarness h(false, false, [&](Defaults& d) { d.setObject(QStringLiteral("local.dictionary"), c.stored); });
        DictionaryView page(h.model.get());
        page.show();
        const QString keptIn = h.model->unreadableDictionary();
        EXPECT_EQ(keptIn.isEmpty(), !c.unreadable);
        QStringList said;
        for (QLabel* label : page.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&page) && label->text().startsWith(QStringLiteral("Не все правила")))
                said << label->text();
        }
        const QString sentence = QStringLiteral("Не все правила словаря удалось прочитать, прежний словарь целиком "
                                                "сохранён в файле «%1».")
                                     .arg(keptIn);
        // Exactly one matching sentence for an unreadable store, none for a valid list.
        EXPECT_EQ(said, c.unreadable ? QStringList{sentence} : QStringList());
        QFile::remove(keptIn);
    }
}

namespace {

// The settings window as the shell frames the view: 26 around it, 760 × 660 in all.
struct SettingsWindow {
    // The view is a child of window, which owns and deletes it. Margins of 26 leave the view
    // 708×608 of the 760×660.
    QWidget window;
    PreferencesView* view;
    explicit SettingsWindow(AppModel* model)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(26, 26, 26, 26);
        view = new PreferencesView(model, &window);
        layout->addWidget(view);
        window.setFixedSize(760, 660);
        window.show();
    }
    // The widget's rectangle in window coordinates: its origin mapped up, its size unchanged.
    QRect placed(QWidget* widget) const { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); }
    // Left and right edges inside the window; rows far down are reached by scrolling.
    bool withinWidth(QWidget* widget) const
    {
        const QRect r = placed(widget);
        // Only the horizontal bounds are checked. QRect::right() is left + width − 1, hence the
        // strict <.
        return widget->isVisible() && r.left() >= 0 && r.right() < window.width();
    }
};

} // namespace

// Three long rules are added in turn. After each, every control must stay within the window's
// width and each rule's texts must wrap onto enough lines to show whole.
TEST_F(Settings, ALongRuleWrapsAndEveryControlOfTheDictionaryStaysInTheWindow)
{
    // The sentence is 60 characters long, so six copies make 360. left(300) keeps exactly five,
    // ending in a space.
    const QString words = QStringLiteral("Длинная замена из многих слов, как её вставит пользователь; ").repeated(6).left(300);
    struct Case {
        const char* what;
        QString heard;
        QString written;
    };
    // The second case is one 300-character word, which cannot break at spaces. The third pairs a
    // 100-character phrase with the 300-character replacement.
    const Case cases[] = {
        {"a replacement of words", QStringLiteral("длинное правило"), words},
        {"a replacement of one word", QStringLiteral("одно слово"), QString(300, QChar(u'ж'))},
        {"both texts at their limits", QString(100, QChar(u'д')), words},
    };
    m.setSettingsTab(QStringLiteral("Словарь"));
    SettingsWindow settings(&m);
    auto* editor = shownPage<DictionaryView>(settings.view);
    ASSERT_NE(editor, nullptr);
    auto* scroll = settings.view->findChild<QScrollArea*>();
    for (const Case& c : cases) {
        named<QLineEdit>(editor, QStringLiteral("Модель пишет"))->setText(c.heard);
        named<QLineEdit>(editor, QStringLiteral("Заменять на"))->setText(c.written);
        named<QAbstractButton>(editor, QStringLiteral("Добавить"))->click();
        ASSERT_TRUE(editor->error().isEmpty()) << c.what;
        // Polls for up to 2000 ms, until every remove button shows, no label is shorter than its
        // heightForWidth and the page is no wider than the viewport.
        EXPECT_TRUE(waitFor([&] {
            for (const DictionaryRule& rule : m.dictionaryRules())
                if (!editor->ruleRemoveButton(rule.id)->isVisible())
                    return false;
            // The rows are laid out anew for the lines the texts take.
            for (QLabel* label : editor->findChildren<QLabel*>())
                if (label->height() < label->heightForWidth(label->width()))
                    return false;
            return editor->width() <= scroll->viewport()->width();
        },
            2000))
            << c.what << ": the page is " << editor->width() << " wide in " << scroll->viewport()->width();
        // The add button must lie wholly inside the window, vertically too, since it sits above
        // the list.
        EXPECT_TRUE(settings.window.rect().contains(settings.placed(named<QAbstractButton>(editor, QStringLiteral("Добавить"))))) << c.what;
        EXPECT_TRUE(settings.withinWidth(named<QLineEdit>(editor, QStringLiteral("Заменять на")))) << c.what;
        for (const DictionaryRule& rule : m.dictionaryRules()) {
            EXPECT_TRUE(settings.withinWidth(editor->ruleRemoveButton(rule.id))) << c.what << ": " << text(rule.heard);
            EXPECT_TRUE(settings.withinWidth(editor->ruleSwitch(rule.id))) << c.what << ": " << text(rule.heard);
        }
        // The whole text shows, on as many lines as it needs.
        for (QLabel* label : editor->findChildren<QLabel*>()) {
            if (label->text() != c.heard && label->text() != c.written)
                continue;
            EXPECT_TRUE(settings.withinWidth(label)) << c.what;
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << c.what;
        }
    }
    // Three rules, one per case: none of them was refused.
    EXPECT_EQ(m.dictionaryRules().size(), 3);
}

TEST_F(Settings, ALongMicrophoneNameIsCutWithAnEllipsisAndReadWhole)
{
    // 150 characters, as some sound cards and docks announce themselves.
    const QString name = QStringLiteral("Аналоговый стерео вход встроенного аудиоконтроллера Family 17h HD Audio "
                                        "Controller, USB-гарнитура с шумоподавлением через док-станцию Thunderbolt 4 HD");
    // The test depends on this exact length; the check keeps an edit of the text from going
    // unnoticed.
    ASSERT_EQ(name.size(), 150);
    h.system->inputs = {{QStringLiteral("dock"), name}, {QStringLiteral("usb"), QStringLiteral("USB Mic")}};
    m.setInputUID(QStringLiteral("dock"));
    m.setSettingsTab(QStringLiteral("Управление"));
    SettingsWindow settings(&m);
    auto* tab = shownPage<ControlTab>(settings.view);
    ASSERT_NE(tab, nullptr);
    auto* picker = named<MicrophonePicker>(tab, QStringLiteral("Микрофон"));
    ASSERT_NE(picker, nullptr);
    auto* scroll = settings.view->findChild<QScrollArea*>();
    // The name must be current and the page must fit its viewport before anything is measured.
    ASSERT_TRUE(waitFor([&] { return picker->currentText() == name && tab->width() <= scroll->viewport()->width(); }, 2000))
        << "the page is " << tab->width() << " wide in " << scroll->viewport()->width();
    EXPECT_TRUE(settings.withinWidth(picker));

    // Cut at the box's edge with "…", never mid-word without it; read whole by the tooltip and
    // by a screen reader.
    const QString shown = picker->shownText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << text(shown);
    // Dropping the ellipsis leaves a prefix of the real name, so nothing is invented or reordered.
    EXPECT_TRUE(name.startsWith(shown.chopped(1))) << text(shown);
    EXPECT_LT(shown.size(), name.size());
    EXPECT_EQ(text(picker->toolTip()), text(name));
    EXPECT_EQ(text(picker->accessibleDescription()), text(name));

    // A short name shows whole, and the tooltip and the description follow the choice.
    picker->setCurrentIndex(2);
    emit picker->activated(2);
    EXPECT_EQ(text(m.inputUID()), "usb");
    EXPECT_EQ(text(picker->shownText()), "USB Mic");
    EXPECT_EQ(text(picker->toolTip()), "USB Mic");
    EXPECT_EQ(text(picker->accessibleDescription()), "USB Mic");
}

// The window is closed and deleted while the shortcut editor is open. The editing flag must come
// down, and the label set to "stale" must be replaced afterwards.
TEST_F(Settings, ClosingTheWindowOverItsShortcutSheetGivesTheShortcutBack)
{
    m.setSettingsTab(QStringLiteral("Управление"));
    // Allocated with new so it can be destroyed at a chosen point, before the checks that follow.
    auto* settings = new SettingsWindow(&m);
    settings->view->openShortcutEditor();
    ASSERT_TRUE(m.editingShortcut());
    m.setShortcutLabel(QStringLiteral("stale"));
    settings->window.close();
    delete settings;
    EXPECT_FALSE(m.editingShortcut());
    EXPECT_NE(text(m.shortcutLabel()), "stale");
}

namespace {

// A dictation that the model will not remove the model during.
struct RemovalStateCase {
    // Each case puts the model into a state with enter and says whether removal must then be
    // allowed. PrintTo makes gtest name the case by name.
    const char* name;
    std::function<void(StagedModel&)> enter;
    bool removable;
    friend void PrintTo(const RemovalStateCase& c, std::ostream* out) { *out << c.name; }
};

class RemovalWhileTheModelRefusesIt : public Settings, public testing::WithParamInterface<RemovalStateCase> {};

// Opens the removal alert while idle, then changes the state. The "Удалить" button, the
// informative text and the link must follow it while the alert stays open.
TEST_P(RemovalWhileTheModelRefusesIt, TheLinkAndTheAlertSayWhyAndConfirmNothing)
{
    const RemovalStateCase& c = GetParam();
    h.makeReady();
    open();
    auto* link = named<QAbstractButton>(view.get(), QStringLiteral("Удалить модель"));
    ASSERT_NE(link, nullptr);
    link->click();
    QMessageBox* alert = view->findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == QStringLiteral("Удалить"))
            remove = b;
    ASSERT_NE(remove, nullptr);

    // The dictation starts while the alert is open.
    c.enter(m);
    const QString reason = QStringLiteral("Модель сейчас занята диктовкой или другой операцией.");
    EXPECT_EQ(remove->isEnabled(), c.removable);
    EXPECT_EQ(alert->informativeText().contains(reason), !c.removable) << text(alert->informativeText());
    EXPECT_TRUE(alert->informativeText().startsWith(QStringLiteral("Файлы модели будут удалены с компьютера.")));
    EXPECT_EQ(link->isEnabled(), c.removable);
    EXPECT_EQ(link->toolTip().contains(reason), !c.removable);
    // The link's accessible description mirrors its tooltip, so the reason reaches screen readers
    // too.
    EXPECT_EQ(link->accessibleDescription(), link->toolTip());
    remove->click();
    // A click on a disabled button records nothing; on an enabled one it records exactly one
    // removal.
    EXPECT_EQ(h.speech->removals.size(), c.removable ? 1u : 0u);
}

// Four cases: idle allows removal; recording, processing after a stop, and a cancel that is still
// finishing do not.
INSTANTIATE_TEST_SUITE_P(Settings, RemovalWhileTheModelRefusesIt,
    testing::Values(RemovalStateCase{"Idle", [](StagedModel&) {}, true},
        RemovalStateCase{"Recording", [](StagedModel& m) { m.startDictation(); }, false},
        RemovalStateCase{"Processing",
            [](StagedModel& m) {
                m.startDictation();
                m.stopDictation();
            },
            false},
        RemovalStateCase{"FinishingACancelledRecognition",
            [](StagedModel& m) {
                m.startDictation();
                m.stopDictation();
                m.cancelDictation();
                // ASSERT in a lambda returning void is allowed by gtest, but a failure returns
                // only from the lambda, not from the test.
                ASSERT_TRUE(m.finishing());
            },
            false}),
    [](const testing::TestParamInfo<RemovalStateCase>& info) { return std::string(info.param.name); });

} // namespace

// A fixed display name is set first and restored at the end, so the width check does not depend on
// the environment's name.
TEST_F(Settings, TheRemovalAlertIsWideEnoughForItsWholeTitle)
{
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Диктаро"));
    h.makeReady();
    open();
    view->confirmRemoval();
    QMessageBox* alert = view->findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    // The alert appears asynchronously; its width is measured only once it is visible.
    ASSERT_TRUE(waitFor([&] { return alert->isVisible(); }));
    // The alert must be at least as wide as AlertTitle::barWidth gives for its whole title.
    EXPECT_GE(alert->width(), AlertTitle::barWidth(QStringLiteral("Удалить локальную модель?")));
    // A dictation that starts meanwhile gives the alert a new text and a new layout; it stays as wide.
    m.startDictation();
    // Starting a dictation adds the busy reason to the informative text, which lays the alert out
    // anew.
    ASSERT_TRUE(alert->informativeText().contains(QStringLiteral("Модель сейчас занята")));
    EXPECT_GE(alert->width(), AlertTitle::barWidth(QStringLiteral("Удалить локальную модель?")));
    QGuiApplication::setApplicationDisplayName(displayName);
}
