// The main window as a user meets it: the real executable with a fresh configuration, its
// controls found and pressed over the accessibility bus, keys pressed with xdotool.
#include <gtest/gtest.h>

#include "helpers/AccessibleControls.h"
#include "helpers/DesktopWindows.h"
#include "helpers/DictaroProcess.h"
#include "helpers/WaitFor.h"

#include <QDir>
#include <QTest>

namespace {

struct MainWindowDesktop : ::testing::Test {
    void SetUp() override { enableAccessibility(); }
};

const QString dictationKey = QStringLiteral("shortcuts/dictaroDictation");
// "Готово" is also the ready status, "Диктовка" also the card's title: the buttons are meant.
const QString button = QStringLiteral("push button");

// The role the window manager reads to tell the application's windows apart.
QString windowRole(const QString& window)
{
    return output(QStringLiteral("xprop"), {"-id", window, "WM_WINDOW_ROLE"});
}

// Presses `keys` and says whether a dictation started within a second and a half; a
// started one is cancelled again with Escape once its panel is on screen, as a user sees it.
bool dictates(Dictaro& app, const AccessibleControls& controls, const char* keys)
{
    xdotool({"key", keys});
    const bool started = waitFor([&] { return !app.recordingFiles().isEmpty(); }, 1500);
    if (started) {
        EXPECT_TRUE(controls.waitShowing(QStringLiteral("Отменить диктовку"), button, 5000)) << "no recording panel";
        xdotool({"key", "Escape"});
        EXPECT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000)) << "Escape left the recording";
    }
    return started;
}

} // namespace

TEST_F(MainWindowDesktop, FirstRunAsksForAModelAndOpensTheGuide)
{
    Dictaro app;
    app.start();
    AccessibleControls controls(app.pid());
    ASSERT_TRUE(controls.waitShowing(QStringLiteral("Продолжить настройку"), QString(), 20000))
        << controls.showingNames().join(", ").toStdString();
    // The model's own default is chosen until the user picks another; nothing is fetched.
    EXPECT_TRUE(AccessibleControls::isChecked(controls.find(QStringLiteral("Parakeet TDT 0.6B v3"))));
    for (const char* name : {"Whisper Large v3 Turbo", "GigaAM v3 E2E"})
        EXPECT_FALSE(AccessibleControls::isChecked(controls.find(QString::fromUtf8(name)))) << name;

    ASSERT_TRUE(controls.press(QStringLiteral("GigaAM v3 E2E")));
    ASSERT_TRUE(waitFor([&] { return AccessibleControls::isChecked(controls.find(QStringLiteral("GigaAM v3 E2E"))); }));
    EXPECT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.model")).toString() == QStringLiteral("gigaam"); }));
    EXPECT_FALSE(app.setting(QStringLiteral("local.selected")).toBool());

    ASSERT_TRUE(controls.press(QStringLiteral("Продолжить настройку")));
    ASSERT_TRUE(controls.waitShowing(QStringLiteral("Первая настройка · шаг 1 из 3")))
        << controls.showingNames().join(", ").toStdString();
    EXPECT_TRUE(controls.waitShowing(QStringLiteral("Открыть модели")));
    EXPECT_TRUE(controls.waitShowing(QStringLiteral("Установить модель")));
    EXPECT_FALSE(controls.find(QStringLiteral("Продолжить настройку")));
    EXPECT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.selected")).toBool(); }));
    EXPECT_FALSE(QDir(app.modelFolder()).exists()) << "a model was fetched without being asked for";

    ASSERT_TRUE(controls.press(QStringLiteral("Готово"), button));
    EXPECT_TRUE(controls.waitGone(QStringLiteral("Первая настройка · шаг 1 из 3")));
}

TEST_F(MainWindowDesktop, ShortcutEditorRecordsCtrlAltDAndPutsTheDefaultBack)
{
    Dictaro app;
    app.chooseGigaAM(QStringLiteral("Переключение"));
    app.installDevelopmentModel();
    app.start();
    ASSERT_TRUE(waitFor([&] { return app.modelLoaded(); }, 60000)) << "the installed model was not loaded";
    AccessibleControls controls(app.pid());
    const QString change = QStringLiteral("Изменить горячую клавишу");
    ASSERT_TRUE(controls.waitShowing(change, QString(), 20000)) << controls.showingNames().join(", ").toStdString();
    ASSERT_TRUE(dictates(app, controls, "ctrl+alt+space")) << "the initial shortcut does not dictate";

    ASSERT_TRUE(controls.press(change));
    ASSERT_TRUE(controls.waitShowing(QStringLiteral("По умолчанию")));
    // While the editor is open the shortcut starts nothing.
    EXPECT_FALSE(dictates(app, controls, "ctrl+alt+space"));

    ASSERT_TRUE(controls.press(QStringLiteral("Диктовка"), button));
    QTest::qWait(500); // the press arrives as an animated click
    xdotool({"key", "ctrl+alt+d"});
    ASSERT_TRUE(waitFor([&] { return app.setting(dictationKey).toString() == QStringLiteral("key=0x64 modifiers=0xc0000"); }))
        << app.setting(dictationKey).toString().toStdString();
    ASSERT_TRUE(controls.press(QStringLiteral("Готово"), button));
    ASSERT_TRUE(controls.waitGone(QStringLiteral("По умолчанию")));

    EXPECT_TRUE(dictates(app, controls, "ctrl+alt+d")) << "the recorded shortcut does not dictate";
    EXPECT_FALSE(dictates(app, controls, "ctrl+alt+space")) << "the old shortcut still dictates";

    ASSERT_TRUE(controls.press(change));
    ASSERT_TRUE(controls.press(QStringLiteral("По умолчанию")));
    ASSERT_TRUE(waitFor([&] { return app.setting(dictationKey).isNull(); }));
    EXPECT_TRUE(controls.waitShowing(QStringLiteral("По умолчанию"))) << "the sheet stays open";
    ASSERT_TRUE(controls.press(QStringLiteral("Готово"), button));
    ASSERT_TRUE(controls.waitGone(QStringLiteral("По умолчанию")));
    EXPECT_TRUE(dictates(app, controls, "ctrl+alt+space"));
    EXPECT_FALSE(dictates(app, controls, "ctrl+alt+d"));
}

TEST_F(MainWindowDesktop, WindowsCarryTheirIdentityAndTheMainWindowOpensTheSettings)
{
    Dictaro app;
    app.seed(QStringLiteral("local.selected"), true);
    app.seed(QStringLiteral("local.model"), QStringLiteral("gigaam"));
    app.start();
    AccessibleControls controls(app.pid());
    // No model is installed and none is fetched: the main button offers the installation.
    ASSERT_TRUE(controls.waitShowing(QStringLiteral("Установить модель"), button, 20000))
        << controls.showingNames().join(", ").toStdString();
    QString main;
    ASSERT_TRUE(waitFor([&] { return !(main = windowTitled(app.pid(), QStringLiteral("Диктаро"))).isEmpty(); }));
    EXPECT_EQ(windowRole(main).toStdString(), "WM_WINDOW_ROLE(STRING) = \"main\"");
    EXPECT_TRUE(windowTitled(app.pid(), QStringLiteral("Настройки — Диктаро")).isEmpty());

    // The gear opens the settings window on the tab it last showed.
    ASSERT_TRUE(controls.press(QStringLiteral("Настройки"), button));
    QString settings;
    ASSERT_TRUE(waitFor([&] {
        return !(settings = windowTitled(app.pid(), QStringLiteral("Настройки — Диктаро"))).isEmpty();
    },
        10000))
        << "the settings window did not open";
    EXPECT_EQ(windowRole(settings).toStdString(), "WM_WINDOW_ROLE(STRING) = \"settings\"");
    // The tabs are checkable segments, which screen readers meet as check boxes.
    const QString tab = QStringLiteral("check box");
    ASSERT_TRUE(controls.press(QStringLiteral("Разрешения"), tab));
    ASSERT_TRUE(waitFor([&] { return AccessibleControls::isChecked(controls.find(QStringLiteral("Разрешения"), tab)); }));
    // The setup guide on that tab turns the same window to the models.
    ASSERT_TRUE(controls.press(QStringLiteral("Открыть модели"), button));
    ASSERT_TRUE(waitFor([&] { return AccessibleControls::isChecked(controls.find(QStringLiteral("Модели"), tab)); }));
    ASSERT_TRUE(controls.press(QStringLiteral("Разрешения"), tab));
    ASSERT_TRUE(waitFor([&] { return AccessibleControls::isChecked(controls.find(QStringLiteral("Разрешения"), tab)); }));

    // "Установить модель" brings the same window up again, now on the models tab.
    ASSERT_TRUE(controls.press(QStringLiteral("Установить модель"), button));
    EXPECT_TRUE(waitFor([&] { return AccessibleControls::isChecked(controls.find(QStringLiteral("Модели"), tab)); }))
        << controls.showingNames().join(", ").toStdString();
    EXPECT_EQ(windowTitled(app.pid(), QStringLiteral("Настройки — Диктаро")), settings) << "a second settings window";
    EXPECT_EQ(output(QStringLiteral("xdotool"), {"getactivewindow"}).toULongLong(), settings.toULongLong());
    EXPECT_FALSE(QDir(app.modelFolder()).exists()) << "a model was fetched without being asked for";
}
