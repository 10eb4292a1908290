// The main window's content on Qt's offscreen platform, on a model with test doubles.
#include "helpers/ModelDoubles.h"
#include "helpers/WaitFor.h"

#include "helpers/WaitFor.h"

#include "Platform/StoredShortcuts.h"
#include "Services/AppSettings.h"
#include "Services/LocalSpeech.h"
#include "Support/DTButton.h"
#include "Support/Palette.h"
#include "Support/ShortcutBadge.h"
#include "Support/Theme.h"
#include "Views/ContentView.h"
#include "Views/Dashboard.h"
#include "Views/DashboardRules.h"
#include "Views/MicrophoneField.h"
#include "Views/ModeChoiceView.h"
#include "Views/NoticeCapsule.h"
#include "Views/SetupGuide.h"
#include "Views/SetupSheet.h"
#include "Views/ShortcutEditor.h"
#include "helpers/NamedWidgets.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture, and so a new ModelHarness, for every test; TearDown still resets the
// dictation shortcut through h.shortcuts, so a binding changed during a test is put back once it
// ends.
struct ContentViewTest : ::testing::Test {
    ModelHarness h;
    void TearDown() override { h.shortcuts->reset(ShortcutName::dictation); }

    // Each call opens its own window on the same harness model, so one test can hold two views at
    // once and compare them, as the badge test does; the caller owns the returned view and it
    // closes when the pointer goes.
    std::unique_ptr<ContentView> showView()
    {
        auto view = std::make_unique<ContentView>(h.model.get());
        view->show();
        // Keys typed in the window reach it once the window system has made it active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        deliverPosted(); // the layouts the showing asked for
        return view;
    }
};

// The window's two pages, and the dashboard's rows under its dictation controls.
QStackedWidget* pages(ContentView& view)
{
    // findChild searches by object name and yields nullptr when nothing matches; callers
    // dereference the result straight away, so the view must keep a child named "pages".
    return view.findChild<QStackedWidget*>(QStringLiteral("pages"));
}

QStackedWidget* stateRows(ContentView& view)
{
    // The tests compare currentIndex with int(StateRow::...), so the order of the stack's pages
    // has to follow the numeric order of StateRow.
    return view.findChild<QStackedWidget*>(QStringLiteral("stateRows"));
}

// The dashboard's one filled button, whose title follows what the next step is.
DTButton* primaryButton(ContentView& view)
{
    // The first DTButton that findChild meets under the dashboard is taken as the filled one;
    // adding another DTButton earlier in the dashboard's children would change which button these
    // tests read.
    return view.findChild<Dashboard*>()->findChild<DTButton*>();
}

} // namespace

// A fresh harness has no local selection, so the window opens on the mode choice page; one click
// on the confirm button then drives every check that follows.
TEST_F(ContentViewTest, FirstRunPageUntilTheChoiceIsConfirmedThenTheDashboard)
{
    auto view = showView();
    EXPECT_EQ(pages(*view)->currentWidget(), view->findChild<ModeChoiceView*>());

    // Nothing is fetched while the page asks.
    EXPECT_TRUE(h.speech->preparations.empty());
    named<QAbstractButton>(view->findChild<ModeChoiceView*>(), QStringLiteral("Продолжить настройку"))->click();
    // Confirming sets the selection on the model, moves it to the settings section and persists
    // the choice under "local.selected" in the defaults double.
    EXPECT_TRUE(h.model->localSelected());
    EXPECT_EQ(h.model->section(), Section::settings);
    EXPECT_EQ(h.defaults->boolean(QStringLiteral("local.selected")), true);
    EXPECT_EQ(pages(*view)->currentWidget(), view->findChild<Dashboard*>());
    // Still empty after the switch: confirming only picks a mode and starts no preparation of a
    // model.
    EXPECT_TRUE(h.speech->preparations.empty());
    // No model yet: the guide opens over the dashboard at step 1.
    EXPECT_TRUE(view->showSetupHelp());
    ASSERT_NE(view->findChild<SetupSheet*>(), nullptr);
    EXPECT_TRUE(view->findChild<SetupSheet*>()->isVisible());
    EXPECT_EQ(view->findChild<SetupGuide*>()->step(), 1);
}

// makeReady should leave a model installed and both permissions granted.
TEST_F(ContentViewTest, ConfirmingWithEverythingPresentOpensNoGuide)
{
    h.makeReady();
    // Pinning that premise makes a change in makeReady fail here with a clear cause, instead of
    // showing up later as an unexpected guide.
    ASSERT_TRUE(h.model->installed() && h.model->microphone() && h.model->accessibility());
    auto view = showView();
    named<QAbstractButton>(view->findChild<ModeChoiceView*>(), QStringLiteral("Продолжить настройку"))->click();
    EXPECT_FALSE(view->showSetupHelp());
    // With nothing left to set up, the sheet is never created, not merely hidden.
    EXPECT_EQ(view->findChild<SetupSheet*>(), nullptr);
}

// Both ways of closing must clear showSetupHelp on the view, not only hide the sheet.
TEST_F(ContentViewTest, SetupSheetClosesByDoneAndByEscape)
{
    h.model->setLocalSelected(true);
    auto view = showView();
    named<QToolButton>(view.get(), QStringLiteral("Помощь с первым запуском"))->click();
    ASSERT_TRUE(view->showSetupHelp());
    named<QPushButton>(view->findChild<SetupSheet*>(), QStringLiteral("Готово"))->click();
    EXPECT_FALSE(view->showSetupHelp());
    // After Done the sheet still exists but is hidden, so the second opening below reuses it and
    // findChild can reach it for the Escape.
    EXPECT_FALSE(view->findChild<SetupSheet*>()->isVisible());

    // This time the guide is opened through the setter rather than the toolbar button, and Escape
    // goes to the sheet itself.
    view->setShowSetupHelp(true);
    QTest::keyClick(view->findChild<SetupSheet*>(), Qt::Key_Escape);
    EXPECT_FALSE(view->showSetupHelp());
}

TEST_F(ContentViewTest, ModelRowsFollowTheSelectionAndTheLock)
{
    auto view = showView();
    ModeChoiceView* page = view->findChild<ModeChoiceView*>();
    // Marks are read in allLocalModels order, which the expected lists below follow: whisper,
    // parakeet, gigaam.
    auto checked = [&] {
        QList<bool> marks;
        for (auto choice : allLocalModels)
            marks << page->row(choice)->isChecked();
        return marks;
    };
    // Parakeet is the model's own default selection.
    EXPECT_EQ(checked(), (QList<bool>{false, true, false}));
    // After this click the mark moves from the second entry to the third.
    page->row(LocalModelChoice::gigaam)->click();
    EXPECT_EQ(h.model->selectedModel(), LocalModelChoice::gigaam);
    EXPECT_EQ(checked(), (QList<bool>{false, false, true}));
    // The row of the model already chosen still asks the model, and stays chosen.
    page->row(LocalModelChoice::gigaam)->click();
    EXPECT_EQ(checked(), (QList<bool>{false, false, true}));

    // A running download locks every row so the chosen model can't change under it, yet confirming
    // the page must still work.
    h.model->setDownloading(true);
    for (auto choice : allLocalModels)
        EXPECT_FALSE(page->row(choice)->isEnabled());
    EXPECT_TRUE(named<QAbstractButton>(page, QStringLiteral("Продолжить настройку"))->isEnabled());
    named<QAbstractButton>(page, QStringLiteral("Продолжить настройку"))->click();
    EXPECT_TRUE(h.model->localSelected());
    // The harness is left with downloading off again.
    h.model->setDownloading(false);
}

TEST_F(ContentViewTest, RowsTitlesAndSubtitles)
{
    // Both lists are indexed by int(choice), so their order must match the enum's values: whisper
    // 0, parakeet 1, gigaam 2.
    const QStringList titles{"Whisper Large v3 Turbo", "Parakeet TDT 0.6B v3", "GigaAM v3 E2E"};
    const QStringList subtitles{"Многоязычная диктовка · Около 630 МБ", "Рекомендуем · Быстрая диктовка · Около 632 МБ",
        "Около 442 МБ · русский, со знаками препинания"};
    auto view = showView();
    for (auto choice : allLocalModels) {
        EXPECT_EQ(ModeChoiceView::title(choice), titles[int(choice)]);
        EXPECT_EQ(ModeChoiceView::subtitle(choice), subtitles[int(choice)]);
        // A row's accessible name is the title alone; the subtitle is not part of it.
        EXPECT_EQ(view->findChild<ModeChoiceView*>()->row(choice)->accessibleName(), titles[int(choice)]);
    }
}

// The clock must run only while the recording row is the current page of stateRows, and stop again
// once the dictation ends.
TEST_F(ContentViewTest, ClockTicksOnlyWhileTheRecordingRowShows)
{
    h.model->setLocalSelected(true);
    h.makeReady();
    auto view = showView();
    Dashboard* dashboard = view->findChild<Dashboard*>();
    auto* microphone = dashboard->findChild<MicrophoneField*>();
    EXPECT_FALSE(dashboard->clockRunning());
    EXPECT_EQ(stateRows(*view)->currentIndex(), int(StateRow::shortcut));
    h.model->startDictation();
    ASSERT_EQ(h.model->phase(), DictationPhase::recording);
    EXPECT_EQ(stateRows(*view)->currentIndex(), int(StateRow::recording));
    EXPECT_TRUE(dashboard->clockRunning());
    auto* clock = named<QLabel>(dashboard, QStringLiteral("Время записи"));
    ASSERT_NE(clock, nullptr);
    // The text and the accessible description both start at 00:00, so a screen reader hears the
    // same elapsed time that is drawn.
    EXPECT_EQ(clock->text(), QStringLiteral("00:00"));
    EXPECT_EQ(clock->accessibleDescription(), QStringLiteral("00:00"));
    // The microphone can't be changed while a recording is running; it comes back after the cancel
    // below.
    EXPECT_FALSE(microphone->isEnabled());
    EXPECT_EQ(primaryButton(*view)->text(), QStringLiteral("Завершить запись"));

    // Escape in the window cancels the dictation.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // The cancel returns the phase to idle straight away, with no processing step in between.
    EXPECT_EQ(h.model->phase(), DictationPhase::idle);
    EXPECT_FALSE(dashboard->clockRunning());
    EXPECT_TRUE(microphone->isEnabled());
}

TEST_F(ContentViewTest, MainButtonActions)
{
    h.model->setLocalSelected(true);
    auto view = showView();
    // The spy counts openSettings emissions, so the checks can tell a click that opens the
    // settings window from one that only changes the tab.
    QSignalSpy settings(view.get(), &ContentView::openSettings);
    DTButton* primary = primaryButton(*view);

    // No model: the settings open on their model tab.
    h.model->setSettingsTab(QStringLiteral("Управление"));
    EXPECT_EQ(primary->text(), QStringLiteral("Установить модель"));
    primary->click();
    EXPECT_EQ(h.model->settingsTab(), QStringLiteral("Модели"));
    EXPECT_EQ(settings.count(), 1);

    // Model present, microphone refused: the tab is chosen and access asked for, no window.
    h.makeReady();
    h.system->status = SystemAccess::MicrophoneStatus::denied;
    // The model only sees the double's denied status after a refresh; without it the button would
    // still offer something else.
    h.model->refreshPermissions();
    EXPECT_EQ(primary->text(), QStringLiteral("Разрешить микрофон"));
    primary->click();
    EXPECT_EQ(h.model->settingsTab(), QStringLiteral("Разрешения"));
    EXPECT_EQ(h.system->microphonePanes, 1);
    // Still one: asking for microphone access opens the system pane through the double, and
    // openSettings is not emitted again.
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(stateRows(*view)->currentIndex(), int(StateRow::microphone));
}

TEST_F(ContentViewTest, ActivationRefreshesDevicesAndPermissions)
{
    h.model->setLocalSelected(true);
    auto view = showView();
    h.system->inputs.append({QStringLiteral("second"), QStringLiteral("Второй микрофон")});
    h.system->trusted = false;
    // The signal is invoked through the meta-object, so the view reacts as if the application had
    // become active, without the offscreen platform changing focus.
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    EXPECT_EQ(h.model->audioInputs().size(), 2);
    EXPECT_FALSE(h.model->accessibility());
    EXPECT_EQ(stateRows(*view)->currentIndex(), int(StateRow::accessibility));
    // The row opens the desktop's accessibility settings.
    named<QAbstractButton>(view.get(), QStringLiteral("Для автовставки включите «Специальные возможности»"))->click();
    EXPECT_EQ(h.system->accessibilityPanes, 1);
    // The row opens the settings pane only; it raises no trust prompt.
    EXPECT_EQ(h.system->prompts, 0);
}

TEST_F(ContentViewTest, AppearingRegistersTheShortcutsUnlessOfflineQuality)
{
    // Only the exact argument "--offline-quality" turns registration off; a form with "=1"
    // attached counts as a different argument.
    EXPECT_TRUE(ContentView::registersShortcuts({"dictaro"}));
    EXPECT_TRUE(ContentView::registersShortcuts({"dictaro", "--login-item"}));
    EXPECT_FALSE(ContentView::registersShortcuts({"dictaro", "--offline-quality"}));
    EXPECT_TRUE(ContentView::registersShortcuts({"dictaro", "--offline-quality=1"}));
    EXPECT_EQ(h.shortcuts->keyDownHandlerCount(ShortcutName::dictation), 0);
    auto view = showView();
    // Showing the window registers one key-down handler for dictation.
    EXPECT_EQ(h.shortcuts->keyDownHandlerCount(ShortcutName::dictation), 1);
    view->hide();
    view->show();
    // Hiding and showing again must not add a second handler, or one key press would start
    // dictation twice.
    EXPECT_EQ(h.shortcuts->keyDownHandlerCount(ShortcutName::dictation), 1);
}

TEST_F(ContentViewTest, NoticeOverlayLetsClicksThroughAndIsReadOut)
{
    auto view = showView();
    auto* notice = view->findChild<NoticeCapsule*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    const QString said = QStringLiteral("Речь не обнаружена. Попробуйте говорить ближе к микрофону.");
    h.model->showNotice(said);
    EXPECT_TRUE(notice->isVisible());
    // The capsule ignores the mouse, so clicks on it reach the controls beneath.
    EXPECT_TRUE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    // QRect::bottom() is top + height − 1, so this leaves 16 pixel rows under the notice: in a
    // window 600 high the notice's last row is 583, and rows 584 to 599 stay free.
    EXPECT_EQ(notice->geometry().bottom(), view->height() - 16 - 1);
    // A screen reader meets a notification named by the notice's text.
    EXPECT_EQ(spokenName(notice).toStdString(), said.toStdString());
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(notice);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Notification);
    // Looking the notice up by its text only works because its accessible name is that text.
    EXPECT_EQ(named<NoticeCapsule>(view.get(), said), notice);
    // An empty notice hides the capsule again.
    h.model->setNotice(QString());
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(ContentViewTest, LastTextCard)
{
    h.model->setLocalSelected(true);
    auto view = showView();
    auto* copy = named<QAbstractButton>(view.get(), QStringLiteral("Копировать"));
    ASSERT_NE(copy, nullptr);
    // Copy stays disabled until there is a result to copy.
    EXPECT_FALSE(copy->isEnabled());
    auto* text = named<QLabel>(view.get(), QStringLiteral("Последний текст"));
    EXPECT_EQ(text->text(), QStringLiteral("Здесь появится распознанный текст"));
    h.model->setLastResult(QStringLiteral("Привет"));
    // A result and an error can both be set; the card shows the result, and the error gets its own
    // label below.
    h.model->setLocalError(QStringLiteral("Ошибка"));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_EQ(text->text(), QStringLiteral("Привет"));
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    copy->click();
    // The copy goes to the pasteboard double, not the system clipboard.
    EXPECT_EQ(h.pasteboard->text, QStringLiteral("Привет"));
    auto* error = named<QLabel>(view.get(), QStringLiteral("Ошибка"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(ContentViewTest, MenusOfMicrophoneAndModel)
{
    h.model->setLocalSelected(true);
    auto view = showView();
    QMenu* microphones = view->findChild<MicrophoneField*>()->menu();
    // The menu's items are read only after aboutToShow, and it is emitted again after each change,
    // so the checks see the items and marks as the menu builds them for the next opening.
    emit microphones->aboutToShow();
    QStringList items;
    for (QAction* action : microphones->actions())
        items << action->text();
    // Three items: the system default, the one device of the double, and the refresh entry.
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0].startsWith(QStringLiteral("Системный · ")));
    EXPECT_EQ(items[1], QStringLiteral("USB Mic"));
    EXPECT_EQ(items[2], QStringLiteral("Обновить список"));
    // The current choice is the checked item; the refresh is no choice.
    const auto checkedItems = [](QMenu* menu) {
        QStringList checked;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                checked << action->text();
        // All checked texts are joined, so a menu with two checks shows up as a list rather than
        // passing.
        return checked.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(checkedItems(microphones), items[0].toStdString());
    EXPECT_FALSE(microphones->actions()[2]->isCheckable());
    microphones->actions()[1]->trigger();
    EXPECT_EQ(h.model->inputUID(), QStringLiteral("usb-mic"));
    emit microphones->aboutToShow();
    EXPECT_EQ(checkedItems(microphones), "USB Mic");

    auto* modelButton = named<QPushButton>(view.get(), QStringLiteral("Модель"));
    ASSERT_NE(modelButton, nullptr);
    QMenu* models = modelButton->menu();
    // The button shows the short model name, not the long title used on the first-run page; the
    // accessible description repeats it.
    EXPECT_EQ(modelButton->text(), QStringLiteral("Parakeet v3"));
    EXPECT_EQ(modelButton->accessibleDescription(), QStringLiteral("Parakeet v3"));
    emit models->aboutToShow();
    items.clear();
    for (QAction* action : models->actions()) {
        items << action->text();
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(items, (QStringList{"Whisper Turbo", "Parakeet v3", "GigaAM v3"}));
    EXPECT_EQ(checkedItems(models), "Parakeet v3");
    models->actions()[2]->trigger();
    EXPECT_EQ(h.model->selectedModel(), LocalModelChoice::gigaam);
    emit models->aboutToShow();
    EXPECT_EQ(checkedItems(models), "GigaAM v3");
    EXPECT_EQ(modelButton->text(), QStringLiteral("GigaAM v3"));
    EXPECT_EQ(modelButton->accessibleDescription(), QStringLiteral("GigaAM v3"));
    // While a download runs, every model item is disabled, matching the lock on the first-run
    // rows.
    h.model->setDownloading(true);
    emit models->aboutToShow();
    for (QAction* action : models->actions())
        EXPECT_FALSE(action->isEnabled());
    h.model->setDownloading(false);
}

namespace {

// The dashboard's progress row while a model operation runs.
struct ProgressRowCase {
    // name labels the case; reach drives the harness into the state under test; indeterminate says
    // whether the bar should show a busy range of 0 to 0; cancel says whether exactly one visible
    // cancel button is expected.
    const char* name;
    std::function<void(ModelHarness&)> reach;
    bool indeterminate;
    bool cancel;
    // gtest prints a parameter on failure; printing only the name avoids a raw byte dump of the
    // struct and its std::function.
    friend void PrintTo(const ProgressRowCase& c, std::ostream* out) { *out << c.name; }
};

void report(ModelHarness& h, const QString& stage, bool downloading)
{
    // Feeds 100 of 1000 bytes and a stage into the progress callback of the most recent
    // preparation, so at least one preparation must already be recorded, as startDownload is
    // expected to do.
    h.speech->preparations.back().progress(DownloadStatus{100, 1000, stage, downloading});
    // The stage reaches the model asynchronously, so the helper waits for it; a failed ASSERT here
    // returns only from this helper, and the calling test goes on.
    ASSERT_TRUE(waitFor([&] { return h.model->downloadStage() == stage; }));
}

class DashboardProgressRow : public testing::TestWithParam<ProgressRowCase> {};

TEST_P(DashboardProgressRow, IndeterminateWhilePreparingAndCancelAsSoonAsPossible)
{
    const ProgressRowCase& c = GetParam();
    ModelHarness h;
    h.model->setLocalSelected(true);
    ContentView view(h.model.get());
    view.show();
    c.reach(h);
    // Every case must leave the dashboard on its progress row before the bar and buttons are
    // checked.
    ASSERT_EQ(stateRows(view)->currentIndex(), int(StateRow::progress));

    auto* bar = named<QProgressBar>(&view, QStringLiteral("Загрузка модели"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisibleTo(&view));
    // QProgressBar shows a busy indicator when its minimum and maximum are both 0, so an equal
    // range of 0 is the test for indeterminate.
    EXPECT_EQ(bar->minimum() == 0 && bar->maximum() == 0, c.indeterminate);
    if (!c.indeterminate) {
        // The fraction comes from the bar's own range, so it holds whatever scale the bar uses: a
        // range of 0 to 1000 with value 100 gives 0.1, which must equal the model's progress.
        EXPECT_DOUBLE_EQ(double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()), h.model->progress());
    }
    // Several buttons may share the name "Отменить", so only the ones visible within the view are
    // counted.
    QList<QAbstractButton*> cancels;
    for (auto* button : allNamed<QAbstractButton>(&view, QStringLiteral("Отменить")))
        if (button->isVisibleTo(&view))
            cancels << button;
    ASSERT_EQ(cancels.size(), c.cancel ? 1 : 0);
    if (c.cancel) {
        cancels.first()->click();
        // After one click, cancelling is no longer possible and the button hides at once, so a
        // second click can't be sent.
        EXPECT_FALSE(h.model->canCancelDownload());
        EXPECT_FALSE(cancels.first()->isVisibleTo(&view));
    }
}

// Cases that download bytes expect a proportional bar even before the first report; checking
// files, loading, cancelling and removing expect a busy bar, and the last two no cancel button,
// since that work is already under way.
INSTANTIATE_TEST_SUITE_P(ContentView, DashboardProgressRow,
    testing::Values(
        ProgressRowCase{"DownloadBeforeTheFirstReport", [](ModelHarness& h) { h.model->startDownload(); }, false, true},
        ProgressRowCase{"DownloadingBytes",
            [](ModelHarness& h) {
                h.model->startDownload();
                report(h, QStringLiteral("Скачиваем модель"), true);
            },
            false, true},
        ProgressRowCase{"VerifyingBeforeTheDownload",
            [](ModelHarness& h) {
                h.model->startDownload();
                report(h, QStringLiteral("Проверяем файлы"), false);
            },
            true, true},
        ProgressRowCase{"LoadingWithoutDownload",
            [](ModelHarness& h) {
                writeMarker(LocalModelChoice::whisper);
                h.model->selectModel(LocalModelChoice::whisper);
                QFile::remove(QDir(LocalSpeech::folder(LocalModelChoice::whisper)).filePath(QStringLiteral("installed.json")));
            },
            true, true},
        ProgressRowCase{"Cancelling",
            [](ModelHarness& h) {
                h.model->startDownload();
                report(h, QStringLiteral("Скачиваем модель"), true);
                h.model->cancelDownload();
            },
            true, false},
        ProgressRowCase{"Removing",
            [](ModelHarness& h) {
                h.makeReady();
                h.model->removeModel();
            },
            true, false}),
    [](const testing::TestParamInfo<ProgressRowCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// device is the only input offered to the view; elided says whether the shown name should end in
// an ellipsis.
struct MicrophoneNameCase {
    const char* name;
    QString device;
    bool elided;
    friend void PrintTo(const MicrophoneNameCase& c, std::ostream* out) { *out << c.name; }
};

class DashboardMicrophoneName : public testing::TestWithParam<MicrophoneNameCase> {};

TEST_P(DashboardMicrophoneName, ElidesAndSharesTheRowEquallyWithTheMainButton)
{
    const MicrophoneNameCase& c = GetParam();
    ModelHarness h;
    h.model->setLocalSelected(true);
    h.makeReady();
    h.system->inputs = {{QStringLiteral("device"), c.device}};
    h.model->refreshPermissions();
    h.model->selectInput(QStringLiteral("device"));
    ContentView view(h.model.get());
    view.show();

    auto* field = named<QPushButton>(&view, c.device);
    ASSERT_NE(field, nullptr);
    DTButton* primary = primaryButton(view);
    // The layout settles after showing, so the check is polled; a difference of one pixel is
    // allowed because an odd width can't split evenly, as 401 pixels splitting into 200 and 201.
    ASSERT_TRUE(waitFor([&] { return field->width() > 0 && std::abs(field->width() - primary->width()) <= 1; }))
        << field->width() << " against " << primary->width();
    EXPECT_LE(view.findChild<Dashboard*>()->width(), view.width());
    // Sharing the row must never squeeze the main button below its size hint; the microphone name
    // gives way instead.
    EXPECT_GE(primary->width(), primary->sizeHint().width());
    EXPECT_EQ(field->toolTip(), c.device);
    const QString shown = view.findChild<MicrophoneField*>()->shownName();
    // An elided name without its final ellipsis must be a prefix of the device name, so
    // "Аналоговый…" passes because the full name starts with "Аналоговый"; a name that fits is
    // shown unchanged.
    EXPECT_EQ(shown.endsWith(QStringLiteral("…")), c.elided) << shown.toStdString();
    if (c.elided)
        EXPECT_TRUE(c.device.startsWith(shown.chopped(1))) << shown.toStdString();
    else
        EXPECT_EQ(shown, c.device);
    // The name stays inside the field's padding of 12, clear of the symbol.
    const QRect name = view.findChild<MicrophoneField*>()->nameRect();
    // The name begins after the 12 pixel padding and the icon, so a 16 pixel icon puts its left
    // edge at 28 or beyond.
    EXPECT_GE(name.left(), 12 + field->iconSize().width());
    EXPECT_LE(name.right(), field->width() - 12);
    // The text as drawn must also fit inside that rectangle, which the single 90-letter word with
    // no break point tests hardest.
    EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), name.width());
}

INSTANTIATE_TEST_SUITE_P(ContentView, DashboardMicrophoneName,
    testing::Values(MicrophoneNameCase{"Short", QStringLiteral("USB Mic"), false},
        MicrophoneNameCase{"Long",
            QStringLiteral("Аналоговый стерео вход встроенного аудиоконтроллера Family 17h HD Audio Controller "
                           "(задняя панель, розовый разъём)"),
            true},
        MicrophoneNameCase{"OneLongWord", QString(90, QChar(u'м')), true}),
    [](const testing::TestParamInfo<MicrophoneNameCase>& info) { return std::string(info.param.name); });

} // namespace

TEST_F(ContentViewTest, AccessibilityLinkIsDrawnInInk)
{
    h.model->setLocalSelected(true);
    h.makeReady();
    h.system->trusted = false;
    h.model->refreshPermissions();
    ContentView view(h.model.get());
    view.show();
    auto* link = named<QAbstractButton>(&view, QStringLiteral("Для автовставки включите «Специальные возможности»"));
    ASSERT_NE(link, nullptr);
    for (const QString& appearance : {QStringLiteral("Светлая"), QStringLiteral("Тёмная")}) {
        // isDarkAppearance turns each appearance label into the flag that Theme takes.
        Theme::setDark(AppSettings::isDarkAppearance(appearance));
        // The grab is converted to RGB32 so each pixel carries full alpha and compares directly
        // with Palette's rgb() values.
        const QImage image = link->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int ink = 0, accent = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                ink += image.pixel(x, y) == Palette::ink().rgb();
                accent += image.pixel(x, y) == Palette::accent().rgb();
            }
        // The underline is drawn in the text's colour, whole pixels of it.
        EXPECT_GT(ink, 0) << appearance.toStdString();
        // Not a single pixel of the accent colour may appear, in the text or its underline.
        EXPECT_EQ(accent, 0) << appearance.toStdString();
    }
    // Restores the light appearance, since Theme is shared by every test that runs afterwards.
    Theme::setDark(false);
}

namespace {

QRect placedIn(QWidget* window, QWidget* widget)
{
    // Maps the widget's origin into the window's coordinates and keeps its size, so rectangles
    // from different nesting levels can be compared.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The shortcut row's button and each of its badges as they lie in the window.
QStringList shortcutRow(ContentView& view)
{
    auto* button = named<QToolButton>(&view, QStringLiteral("Изменить горячую клавишу"));
    // A missing button still yields one entry, so the comparison fails with a readable line
    // instead of a crash.
    if (!button)
        return {QStringLiteral("no shortcut button")};
    const auto describe = [&](QWidget* widget) {
        const QRect r = placedIn(&view, widget);
        // Each entry reads as "x,y w×h", followed by " hidden" when the widget isn't visible, so a
        // hidden badge differs from a shown one in the same place.
        return QStringLiteral("%1,%2 %3×%4%5").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(widget->isVisible() ? QString() : QStringLiteral(" hidden"));
    };
    QStringList found{describe(button)};
    // Only the button's direct badges are listed, in child order, each after its text.
    for (ShortcutBadge* badge : button->findChildren<ShortcutBadge*>(Qt::FindDirectChildrenOnly))
        found << badge->text() + QLatin1Char(' ') + describe(badge);
    return found;
}

} // namespace

TEST_F(ContentViewTest, ShortcutBadgesAfterAChangeLookAsInAFreshWindow)
{
    h.model->setLocalSelected(true);
    h.makeReady();
    auto view = showView();
    // A label changes while the window is open: a recorder's "Готово", "По умолчанию", the
    // settings window.
    for (const char* label : {"Ctrl+Alt+D", "Ctrl Alt Пробел", "Не задано", "", "Ctrl+Shift+Super+F12"}) {
        // The label changes while the old window stays open; an empty label is among the cases.
        h.model->setShortcutLabel(QString::fromUtf8(label));
        // A window opened after the change is the reference; it closes at the end of each turn of
        // the loop.
        auto fresh = showView();
        const QStringList expected = shortcutRow(*fresh);
        // The old window has up to 2000 ms to rebuild its badges until the whole row, positions
        // included, matches the fresh one.
        EXPECT_TRUE(waitFor([&] { return shortcutRow(*view) == expected; }, 2000))
            << label << ": " << shortcutRow(*view).join(QStringLiteral(" | ")).toStdString() << " instead of "
            << expected.join(QStringLiteral(" | ")).toStdString();
    }
}

TEST_F(ContentViewTest, FirstRunRowsStandTwentyFourApartAndThePageStaysReachable)
{
    auto view = showView();
    ModeChoiceView* page = view->findChild<ModeChoiceView*>();
    for (auto choice : {LocalModelChoice::whisper, LocalModelChoice::parakeet}) {
        const QRect upper = placedIn(view.get(), page->row(choice));
        // The loop stops at parakeet, so adding one always names the row below and never runs past
        // gigaam.
        const QRect lower = placedIn(view.get(), page->row(LocalModelChoice(int(choice) + 1)));
        // y + height is the first row below the upper rectangle, so the gap counts blank pixels:
        // an upper row at y 100 and 60 high puts the lower one at 184.
        EXPECT_EQ(lower.top() - (upper.y() + upper.height()), 24) << ModeChoiceView::title(choice).toStdString();
    }
    // However tall the page grows, its last line can be brought into the window.
    QLabel* next = named<QLabel>(page, QStringLiteral("Далее — скачивание модели, разрешение микрофона и "
                                                      "автовставка по Ctrl+Alt+Пробел."));
    ASSERT_NE(next, nullptr);
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Zero margins scroll only as far as needed, so the check shows the line can be reached, not
    // that it has room to spare.
    scroll->ensureWidgetVisible(next, 0, 0);
    EXPECT_TRUE(view->rect().contains(placedIn(view.get(), next))) << placedIn(view.get(), next).bottom();
}

TEST_F(ContentViewTest, HeroTitleLinesStandOnePointCloserThanTheFontsAndShowWhole)
{
    h.model->setLocalSelected(true);
    auto view = showView();
    QLabel* title = named<QLabel>(view.get(), QStringLiteral("Из голоса —\nв текст."));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().pixelSize(), 32);
    EXPECT_EQ(title->font().weight(), QFont::Bold);
    // The spacing is compared with a tolerance of one sixty-fourth of a pixel.
    EXPECT_NEAR(title->font().letterSpacing(), -0.8, 1.0 / 64);
    // Example: with a font height of 39 and a line spacing of 40, the label must be exactly 78
    // pixels high.
    const QFontMetrics metrics(title->font());
    // Both lines whole: the label is as high as the first line and one line step more.
    EXPECT_EQ(title->height(), metrics.height() + metrics.lineSpacing() - 1);
}
