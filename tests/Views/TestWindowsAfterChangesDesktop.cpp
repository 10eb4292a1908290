// The windows after the changes a user makes in them, in the real executable: a dictionary rule
// at its length limit, and the dictation shortcut changed in the settings window and in the
// main window's editor. Controls are found and pressed over the accessibility bus, keys
// pressed with xdotool, and where things lie is read as a screen reader reads it.
#include <gtest/gtest.h>

#include "helpers/AccessibleControls.h"
#include "helpers/AtspiTree.h"
#include "helpers/DesktopWindows.h"
#include "helpers/DictaroProcess.h"
#include "helpers/WaitFor.h"

#include <QRect>

namespace {

using Object = AccessibleControls::Object;

const QString button = QStringLiteral("push button");
const QString tab = QStringLiteral("check box"); // the settings tabs are checkable segments
const QString mainTitle = QStringLiteral("Диктаро");
const QString settingsTitle = QStringLiteral("Настройки — Диктаро");
const QString changeShortcut = QStringLiteral("Изменить горячую клавишу");
const QString dictationKey = QStringLiteral("shortcuts/dictaroDictation");

struct WindowsAfterChanges : ::testing::Test {
    void SetUp() override { enableAccessibility(); }
};

// The one showing window of the process with this title, as the bus sees it.
Object window(qint64 pid, const QString& title)
{
    const std::vector<Object> roots = AccessibleControls(qint32(pid), title).roots();
    return roots.empty() ? nullptr : roots.front();
}

// Where an object lies inside its window.
QRect inWindow(const Object& object, const Object& window)
{
    const QRect box = atspi_tree::extents(object);
    return box.translated(-atspi_tree::extents(window).topLeft());
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where the main window's shortcut button lies: its badges, drawn inside it and hidden from
// the bus, give it its size.
QString shortcutButton(qint64 pid)
{
    const Object main = window(pid, mainTitle);
    const Object row = AccessibleControls(qint32(pid), mainTitle).find(changeShortcut, button);
    return main && row ? describe(inWindow(row, main)) : QString();
}

// Waits until the settings window is on screen; answers its X window.
QString openSettings(const Dictaro& app, const AccessibleControls& controls)
{
    QString id;
    EXPECT_TRUE(controls.press(QStringLiteral("Настройки"), button));
    EXPECT_TRUE(waitFor([&] { return !(id = windowTitled(app.pid(), settingsTitle)).isEmpty(); }))
        << "the settings window did not open";
    return id;
}

// Arms the editor's recorder and presses a combination in it.
void record(Dictaro& app, const AccessibleControls& controls, const char* keys, const QString& stored)
{
    ASSERT_TRUE(controls.press(QStringLiteral("Диктовка"), button));
    // The press arrives as an animated click; once armed, the field holds the keyboard focus.
    ASSERT_TRUE(waitFor([&] {
        return atspi_tree::hasState(controls.find(QStringLiteral("Диктовка"), button).get(), ATSPI_STATE_FOCUSED);
    }));
    xdotool({"key", keys});
    ASSERT_TRUE(waitFor([&] { return app.setting(dictationKey).toString() == stored; }))
        << app.setting(dictationKey).toString().toStdString();
}

void closeEditor(const AccessibleControls& controls)
{
    ASSERT_TRUE(controls.press(QStringLiteral("Готово"), button));
    ASSERT_TRUE(controls.waitGone(QStringLiteral("По умолчанию")));
}

// In an editor just opened: records Ctrl+Alt+D and closes it; answers where the main window's
// shortcut button lies once it has left its place of `before`.
QString recordCtrlAltD(Dictaro& app, const AccessibleControls& controls, const QString& before)
{
    EXPECT_TRUE(controls.waitShowing(QStringLiteral("По умолчанию")));
    record(app, controls, "ctrl+alt+d", QStringLiteral("key=0x64 modifiers=0xc0000"));
    closeEditor(controls);
    QString after;
    EXPECT_TRUE(waitFor([&] { return (after = shortcutButton(app.pid())) != before; }))
        << "the badges kept the old shortcut's size";
    return after;
}

QString fieldDescription(const AccessibleControls& controls)
{
    return AccessibleControls::description(controls.find(QStringLiteral("Диктовка"), button));
}

} // namespace

TEST_F(WindowsAfterChanges, ALongRuleAndAChangedShortcutLeaveEveryControlWhereAUserFindsIt)
{
    Dictaro app;
    app.chooseGigaAM(QStringLiteral("Удержание"));
    app.installDevelopmentModel();
    app.start();
    ASSERT_TRUE(app.waitUntilReady()) << "the installed model was not loaded";
    AccessibleControls controls(app.pid());
    ASSERT_TRUE(controls.waitShowing(changeShortcut, button, 20000)) << controls.showingNames().join(", ").toStdString();
    QString freshDefault;
    ASSERT_TRUE(waitFor([&] { return !(freshDefault = shortcutButton(app.pid())).isEmpty(); }));
    // The main window builds its editor once: opened and closed before anything changes.
    ASSERT_TRUE(controls.press(changeShortcut, button));
    ASSERT_TRUE(controls.waitShowing(QStringLiteral("По умолчанию")));
    EXPECT_EQ(fieldDescription(controls).toStdString(), "Ctrl+Alt+Пробел");
    closeEditor(controls);

    // A rule whose replacement has the longest length accepted.
    QString settingsWindow = openSettings(app, controls);
    AccessibleControls settings(app.pid(), settingsTitle);
    ASSERT_TRUE(settings.press(QStringLiteral("Словарь"), tab));
    const QString replacement = QStringLiteral("Длинная замена из многих слов, как её вставит пользователь; ").repeated(6).left(300);
    ASSERT_EQ(replacement.size(), 300);
    ASSERT_TRUE(settings.type(QStringLiteral("Модель пишет"), QStringLiteral("длинное правило")));
    ASSERT_TRUE(settings.type(QStringLiteral("Заменять на"), replacement));
    ASSERT_TRUE(settings.press(QStringLiteral("Добавить"), button));
    ASSERT_TRUE(settings.waitShowing(QStringLiteral("Удалить правило: длинное правило")))
        << settings.showingNames().join(", ").toStdString();
    ASSERT_TRUE(settings.type(QStringLiteral("Модель пишет"), QStringLiteral("гит хаб")));
    ASSERT_TRUE(settings.type(QStringLiteral("Заменять на"), QStringLiteral("GitHub")));
    ASSERT_TRUE(settings.press(QStringLiteral("Добавить"), button));
    ASSERT_TRUE(settings.waitShowing(QStringLiteral("Удалить правило: гит хаб")));
    {
        const Object frame = window(app.pid(), settingsTitle);
        const QRect inside(QPoint(0, 0), atspi_tree::extents(frame).size());
        const auto within = [&](const Object& control) {
            const QRect box = inWindow(control, frame);
            return control && !box.isEmpty() && box.left() >= 0 && box.right() <= inside.right();
        };
        for (const Object& control : {settings.find(QStringLiteral("Добавить"), button),
                 settings.field(QStringLiteral("Модель пишет")), settings.field(QStringLiteral("Заменять на"))}) {
            const QString name = AccessibleControls::name(control);
            EXPECT_TRUE(control && inside.contains(inWindow(control, frame))) << name.toStdString() << " at "
                                                                              << describe(inWindow(control, frame)).toStdString() << " in " << describe(inside).toStdString();
        }
        int deleteButtons = 0;
        settings.findMatching([&](const Object& node) {
            if (AccessibleControls::name(node).startsWith(QStringLiteral("Удалить правило: "))) {
                ++deleteButtons;
                EXPECT_TRUE(within(node)) << AccessibleControls::name(node).toStdString() << " at "
                                          << describe(inWindow(node, frame)).toStdString();
            }
            return false;
        });
        EXPECT_EQ(deleteButtons, 2);
    }

    // A draft typed and the window closed: a new settings window starts empty.
    ASSERT_TRUE(settings.type(QStringLiteral("Модель пишет"), QStringLiteral("черновик")));
    ASSERT_EQ(AccessibleControls::text(settings.field(QStringLiteral("Модель пишет"))).toStdString(), "черновик");
    closeWindow(settingsWindow);
    ASSERT_TRUE(waitFor([&] { return windowTitled(app.pid(), settingsTitle).isEmpty(); })) << "the window stayed";
    settingsWindow = openSettings(app, controls);
    ASSERT_TRUE(waitFor([&] { return bool(settings.field(QStringLiteral("Модель пишет"))); }));
    EXPECT_EQ(AccessibleControls::text(settings.field(QStringLiteral("Модель пишет"))).toStdString(), "");
    EXPECT_TRUE(settings.find(QStringLiteral("Удалить правило: длинное правило"))) << "the rules are the model's";

    // The shortcut changed in the settings window: the main window's badges follow.
    ASSERT_TRUE(settings.press(QStringLiteral("Управление"), tab));
    ASSERT_TRUE(settings.press(QStringLiteral("Изменить сочетание клавиш"), button));
    const QString changedInSettings = recordCtrlAltD(app, controls, freshDefault);

    // The main window's editor shows the shortcut in force, and follows "По умолчанию".
    ASSERT_TRUE(controls.press(changeShortcut, button));
    ASSERT_TRUE(controls.waitShowing(QStringLiteral("По умолчанию")));
    EXPECT_EQ(fieldDescription(controls).toStdString(), "Ctrl+Alt+D");
    ASSERT_TRUE(controls.press(QStringLiteral("По умолчанию")));
    ASSERT_TRUE(waitFor([&] { return app.setting(dictationKey).isNull(); }));
    EXPECT_TRUE(waitFor([&] { return fieldDescription(controls) == QStringLiteral("Ctrl+Alt+Пробел"); }))
        << fieldDescription(controls).toStdString();
    closeEditor(controls);
    EXPECT_TRUE(waitFor([&] { return shortcutButton(app.pid()) == freshDefault; }))
        << shortcutButton(app.pid()).toStdString() << " instead of " << freshDefault.toStdString();

    // Recorded in the main window's own editor.
    ASSERT_TRUE(controls.press(changeShortcut, button));
    const QString changedInMain = recordCtrlAltD(app, controls, freshDefault);

    // A fresh window with that shortcut is the measure of both.
    app.quit();
    app.start();
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(AccessibleControls(app.pid()).waitShowing(changeShortcut, button, 20000));
    QString freshD;
    ASSERT_TRUE(waitFor([&] { return !(freshD = shortcutButton(app.pid())).isEmpty(); }));
    EXPECT_EQ(changedInSettings.toStdString(), freshD.toStdString());
    EXPECT_EQ(changedInMain.toStdString(), freshD.toStdString());
}
