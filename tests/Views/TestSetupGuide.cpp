// The setup guide drawn from the model's flags, offscreen.
#include "helpers/ModelDoubles.h"
#include "helpers/SetupStepCases.h"

#include "Support/DTButton.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Views/ContentView.h"
#include "Views/PreferencesView.h"
#include "Views/SetupGuide.h"
#include "Views/SetupSheet.h"
#include "helpers/NamedWidgets.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Sets the model's three setup flags in the order installed, microphone, accessibility. The checks
// that follow read the guide with no event-loop pass in between, so the guide has to follow each
// setter at once.
void setFlags(ModelHarness& h, bool installed, bool microphone, bool accessibility)
{
    h.model->setInstalled(installed);
    h.model->setMicrophone(microphone);
    h.model->setAccessibility(accessibility);
}

// The step's button: the guide's one filled button, titled by the step.
DTButton* stepButton(SetupGuide& guide)
{
    // findChild searches the whole subtree and returns the first DTButton it meets, or null.
    // Callers dereference it without checking, so a guide with no DTButton crashes the test
    // instead of failing it.
    return guide.findChild<DTButton*>();
}

// The instructions as the guide shows them: the text of the label that reads them out.
QString shownInstructions(SetupGuide& guide)
{
    // The label is looked up by the instruction text itself, so it is found only when some label
    // shows exactly that text. When none does, an empty QString comes back instead of a null
    // dereference.
    QLabel* label = named<QLabel>(&guide, guide.instructions());
    return label ? label->text() : QString();
}

} // namespace

// One shown guide is walked through every shared step case, with only the flags changed in
// between. This checks that the guide redraws in place on each flag change rather than only when
// it is built.
TEST(SetupGuide, StepTitleBadgesAndRows)
{
    ModelHarness h;
    SetupGuide guide(h.model.get());
    // isVisible on a child is true only while every ancestor is shown, so the visibility checks
    // below need the guide shown.
    guide.show();
    const QString showCopy = QStringLiteral("Показать эту копию приложения в файловом менеджере");
    for (const SetupStepCase& c : setupStepCases) {
        setFlags(h, c.installed, c.microphone, c.accessibility);
        // Tags every failure inside this pass of the loop with the step number of the case.
        SCOPED_TRACE(c.step);
        EXPECT_EQ(guide.step(), c.step);
        EXPECT_NE(named<QLabel>(&guide, QString::fromUtf8(c.title)), nullptr) << c.title;
        // An empty button string in a case means that step offers no button; a case whose button
        // is "" has '\0' as its first character, so offersStep is false.
        const bool offersStep = *c.button != '\0';
        EXPECT_EQ(stepButton(guide)->isVisible(), offersStep);
        if (offersStep) {
            EXPECT_EQ(stepButton(guide)->text().toStdString(), c.button);
        }
        // The flags and the badge texts are listed in the same order, so index i pairs badge i
        // with flag i.
        const bool flags[] = {c.installed, c.microphone, c.accessibility};
        const char* const badges[] = {"1. Модель", "2. Микрофон", "3. Вставка"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(guide.badgeDone(i), flags[i]);
            // A done badge is drawn in Theme::green and an open one in Palette::secondary. The
            // colour is read from the label's WindowText palette role.
            EXPECT_EQ(named<QLabel>(&guide, QString::fromUtf8(badges[i]))->palette().color(QPalette::WindowText),
                flags[i] ? Theme::green() : Palette::secondary());
        }
        // The show-copy button appears at step 3 only, which is the step reached when the model
        // and microphone are set and accessibility is not.
        EXPECT_EQ(named<QAbstractButton>(&guide, showCopy)->isVisible(), c.step == 3);
        // The check-again button is expected at every step, the last one included.
        EXPECT_TRUE(named<QAbstractButton>(&guide, QStringLiteral("Проверить разрешения снова"))->isVisible());
        // The shown label must carry the guide's instructions() text unchanged.
        EXPECT_EQ(shownInstructions(guide), guide.instructions());
    }
}

// The guide is never shown here, because only the label text is read and not its visibility.
TEST(SetupGuide, PracticeTextFollowsModeAndShortcutAtOnce)
{
    ModelHarness h;
    // With all three flags set, the guide is on step 4, whose instructions name the mode and the
    // shortcut.
    setFlags(h, true, true, true);
    SetupGuide guide(h.model.get());
    // The label is changed after the guide is built, so the checks prove the text follows the
    // model rather than being fixed at construction.
    h.model->setShortcutLabel(QStringLiteral("⌃⌥Пробел"));
    EXPECT_TRUE(shownInstructions(guide).contains(QStringLiteral("Зажмите ⌃⌥Пробел")));
    EXPECT_TRUE(shownInstructions(guide).contains(QStringLiteral("Отпустите сочетание")));
    // Switching to the toggle mode changes both the press line and the release line at once.
    h.model->setMode(QStringLiteral("Переключение"));
    EXPECT_TRUE(shownInstructions(guide).contains(QStringLiteral("Нажмите ⌃⌥Пробел")));
    EXPECT_TRUE(shownInstructions(guide).contains(QStringLiteral("Нажмите сочетание ещё раз")));
    // The shortcut label is put into the sentence word for word, even when it is the "not set"
    // text.
    h.model->setShortcutLabel(QStringLiteral("Не задано"));
    EXPECT_TRUE(shownInstructions(guide).contains(QStringLiteral("Нажмите Не задано и произнесите")));
}

TEST(SetupGuide, StepButtonActions)
{
    ModelHarness h;
    SetupGuide guide(h.model.get());
    // Counts openSettings emissions across all three clicks; only the model step is expected to
    // emit it.
    QSignalSpy settings(&guide, &SetupGuide::openSettings);
    // Step 1: the model is not installed, while both permissions are.
    setFlags(h, false, true, true);
    // Another tab is selected first, so the switch to the models tab can only come from the click.
    h.model->setSettingsTab(QStringLiteral("Словарь"));
    stepButton(guide)->click();
    EXPECT_EQ(h.model->settingsTab(), QStringLiteral("Модели"));
    EXPECT_EQ(settings.count(), 1);

    setFlags(h, true, false, true);
    // With the microphone denied, the step's button is expected to open the sound pane once
    // through the system double.
    h.system->status = SystemAccess::MicrophoneStatus::denied;
    stepButton(guide)->click();
    EXPECT_EQ(h.system->microphonePanes, 1);

    // Step 3: only accessibility is unset.
    setFlags(h, true, true, false);
    // Being trusted already means the prompt succeeds, so the click both prompts and opens the
    // pane, and the guide moves on to step 4 at once.
    h.system->trusted = true;
    stepButton(guide)->click();
    EXPECT_EQ(h.system->prompts, 1);
    EXPECT_EQ(h.system->accessibilityPanes, 1);
    EXPECT_EQ(guide.step(), 4);
    // Still one: the two permission steps open system panes and do not emit openSettings.
    EXPECT_EQ(settings.count(), 1);
}

TEST(SetupGuide, CheckAgainRereadsDevicesAndBothPermissions)
{
    ModelHarness h;
    SetupGuide guide(h.model.get());
    guide.show();
    h.model->setInstalled(true);
    // A second input is added to the system double; the count of two after the click assumes the
    // harness starts with one.
    h.system->inputs.append({QStringLiteral("second"), QStringLiteral("Второй")});
    h.system->status = SystemAccess::MicrophoneStatus::denied;
    h.system->trusted = false;
    // A single click rereads the device list and both permissions from the system double.
    named<QAbstractButton>(&guide, QStringLiteral("Проверить разрешения снова"))->click();
    EXPECT_EQ(h.model->audioInputs().size(), 2);
    EXPECT_FALSE(h.model->microphone());
    EXPECT_FALSE(h.model->accessibility());
    // Step 2, because the microphone is the first unset flag in the order model, microphone,
    // accessibility.
    EXPECT_EQ(guide.step(), 2);
    // Now only accessibility stays untrusted, so the same button moves the guide on to step 3.
    h.system->status = SystemAccess::MicrophoneStatus::authorized;
    named<QAbstractButton>(&guide, QStringLiteral("Проверить разрешения снова"))->click();
    EXPECT_EQ(guide.step(), 3);
}

namespace {

// Which desktop settings pane a place is expected to ask the system to open.
enum class Pane { sound,
    accessibility };

// A place that asks for the desktop's sound or accessibility settings: it builds its window,
// presses its control and names the part of the window the user then looks at.
struct SettingsPlace {
    // Used for the printed parameter and as the prefix of each instantiated test's name.
    const char* name;
    Pane pane;
    // The permission the pane is asked for is granted already.
    bool granted;
    // Builds the window into the test-owned unique_ptr, presses the control, and returns the
    // widget whose labels the test then searches.
    std::function<QWidget*(ModelHarness&, std::unique_ptr<QWidget>&)> press;
    // gtest uses this to print a parameter by its name instead of dumping the struct's bytes.
    friend void PrintTo(const SettingsPlace& place, std::ostream* out) { *out << place.name; }
};

// The local engine is selected and the harness made ready before the view is built, so the main
// window starts in its ready state.
QWidget* mainWindow(ModelHarness& h, std::unique_ptr<QWidget>& window)
{
    h.model->setLocalSelected(true);
    h.makeReady();
    auto* view = new ContentView(h.model.get());
    // The test's unique_ptr takes ownership of the view, so the view is destroyed when the test
    // body ends; the raw pointer returned stays valid until then.
    window.reset(view);
    view->show();
    return view;
}

QWidget* permissionsTab(ModelHarness& h, std::unique_ptr<QWidget>& window)
{
    // The tab is chosen before the view is built, so PreferencesView opens on the permissions tab.
    h.model->setSettingsTab(QStringLiteral("Разрешения"));
    window = std::make_unique<PreferencesView>(h.model.get());
    // The fixed 700×600 size gives labels a definite width, and the wrap and fit checks in the
    // test measure against it.
    window->resize(700, 600);
    window->show();
    return window.get();
}

// The setup sheet over the main window, its step button pressed.
QWidget* setupSheetStep(ModelHarness& h, std::unique_ptr<QWidget>& window, const QString& button)
{
    // The cast holds because mainWindow always builds a ContentView.
    auto* view = static_cast<ContentView*>(mainWindow(h, window));
    // Showing the setup help creates the SetupSheet under the view, where findChild then finds it.
    view->setShowSetupHelp(true);
    named<DTButton>(view->findChild<SetupSheet*>(), button)->click();
    // The sheet is returned, not the view, so the label search looks only inside the sheet.
    return view->findChild<SetupSheet*>();
}

// The permissions tab, one of its cards' buttons pressed.
QWidget* permissionCard(ModelHarness& h, std::unique_ptr<QWidget>& window, const QString& button)
{
    QWidget* view = permissionsTab(h, window);
    named<QAbstractButton>(view, button)->click();
    return view;
}

// Eight places, four per pane; the two WhenGranted places press the card's settings button, which
// the card shows once the permission is held. Combined with testing::Bool below, this gives
// sixteen test cases.
const SettingsPlace settingsPlaces[] = {
    {"DashboardLink", Pane::accessibility, false,
        [](ModelHarness& h, std::unique_ptr<QWidget>& window) {
            QWidget* view = mainWindow(h, window);
            named<QAbstractButton>(view, QStringLiteral("Для автовставки включите «Специальные возможности»"))->click();
            return view;
        }},
    {"SetupGuideStep", Pane::accessibility, false,
        [](ModelHarness& h, std::unique_ptr<QWidget>& window) {
            return setupSheetStep(h, window, QStringLiteral("Открыть настройки доступа"));
        }},
    {"PermissionsTabCard", Pane::accessibility, false,
        [](ModelHarness& h, std::unique_ptr<QWidget>& window) {
            return permissionCard(h, window, QStringLiteral("Разрешить: Вставка текста"));
        }},
    {"PermissionsTabCardWhenGranted", Pane::accessibility, true,
        [](ModelHarness& h, std::unique_ptr<QWidget>& window) {
            return permissionCard(h, window, QStringLiteral("Настройки: Вставка текста"));
        }},
    {"DashboardMainButtonForTheMicrophone", Pane::sound, false,
        [](ModelHarness& h, std::unique_ptr<QWidget>& window) {
            QWidget* view = mainWindow(h, window);
            named<QAbstractButton>(view, QStringLiteral("Разрешить микрофон"))->click();
            return view;
        }},
    {"SetupGuideMicrophoneStep", Pane::sound, false,
        [](ModelHarness& h, std::unique_ptr<QWidget>& window) {
            return setupSheetStep(h, window, QStringLiteral("Разрешить микрофон"));
        }},
    {"PermissionsTabMicrophoneCard", Pane::sound, false,
        [](ModelHarness& h, std::unique_ptr<QWidget>& window) {
            return permissionCard(h, window, QStringLiteral("Разрешить: Микрофон"));
        }},
    {"PermissionsTabMicrophoneCardWhenGranted", Pane::sound, true,
        [](ModelHarness& h, std::unique_ptr<QWidget>& window) {
            return permissionCard(h, window, QStringLiteral("Настройки: Микрофон"));
        }},
};

// What the window says when no settings program opened the pane, and the command it gives.
struct Advice {
    QString missing;
    QString command;
};

// Picks the sentence and command the window is expected to give. For example, an accessibility
// place that is already granted expects the gsettings command ending in "false", and a sound place
// that is not granted expects the pipewire-pulse restart.
Advice advice(const SettingsPlace& place)
{
    if (place.pane == Pane::accessibility)
        return {QStringLiteral("Программа настроек рабочего стола не найдена"),
            QStringLiteral("gsettings set org.gnome.desktop.interface toolkit-accessibility ")
                + (place.granted ? QStringLiteral("false") : QStringLiteral("true"))};
    return {QStringLiteral("Программа настроек звука не найдена"),
        place.granted ? QStringLiteral("sudo apt install pavucontrol")
                      : QStringLiteral("systemctl --user restart pipewire-pulse")};
}

// The parameter pairs a place with whether the system double reports a settings program.
class SettingsProgram : public testing::TestWithParam<std::tuple<SettingsPlace, bool>> {};

TEST_P(SettingsProgram, WithoutASettingsProgramTheWindowSaysWhatToDoInstead)
{
    const auto& [place, settingsProgram] = GetParam();
    ModelHarness h;
    // The permission that does not belong to the pane is always granted; the pane's own permission
    // is granted only when place.granted is set. For example, a sound place that is not granted
    // gives trusted true and status denied.
    const bool sound = place.pane == Pane::sound;
    h.system->trusted = sound || place.granted;
    h.system->status = !sound || place.granted ? SystemAccess::MicrophoneStatus::authorized
                                               : SystemAccess::MicrophoneStatus::denied;
    h.system->settingsProgram = settingsProgram;
    // The model rereads permissions before any window is built, so the window starts with the
    // flags the double reports.
    h.model->refreshPermissions();
    std::unique_ptr<QWidget> window;
    QWidget* shown = place.press(h, window);
    // The pane request must have been made exactly once, whether or not a settings program exists;
    // ASSERT stops the test otherwise.
    ASSERT_EQ(sound ? h.system->microphonePanes : h.system->accessibilityPanes, 1);

    const Advice expected = advice(place);
    QStringList said;
    // Only labels visible within the shown widget and mentioning the settings program count as
    // advice.
    for (QLabel* label : shown->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(shown) || !label->text().contains(QStringLiteral("Программа настроек")))
            continue;
        said << label->text();
        // Every line of it, inside the window.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // The label's rectangle, mapped into the shown widget, must lie fully inside that widget's
        // rectangle.
        EXPECT_TRUE(shown->rect().contains(QRect(label->mapTo(shown, QPoint(0, 0)), label->size())));
    }
    // With a settings program present, no advice may be shown at all.
    if (settingsProgram) {
        EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
        return;
    }
    // One sentence, about the pane that was asked for.
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().startsWith(expected.missing)) << said.first().toStdString();
    EXPECT_TRUE(said.first().contains(expected.command)) << said.first().toStdString();
    // Once a settings program answers, the advice goes away.
    h.system->settingsProgram = true;
    if (sound)
        h.model->requestMicrophone();
    else
        h.model->openAccessibilitySettings();
    // The exact sentence shown earlier must no longer be visible in any label.
    for (QLabel* label : shown->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisibleTo(shown) && label->text() == said.first());
}

// Test names join the place name with the program flag, for example
// DashboardLinkWithoutSettingsProgram.
INSTANTIATE_TEST_SUITE_P(SetupGuide, SettingsProgram, testing::Combine(testing::ValuesIn(settingsPlaces), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<SettingsPlace, bool>>& info) {
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) ? "WithSettingsProgram" : "WithoutSettingsProgram");
    });

} // namespace
