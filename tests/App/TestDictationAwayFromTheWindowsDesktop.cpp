// Dictations made while Dictaro's windows are closed or behind another application's: the real
// executable with the development model, a field of another process focused, the real shortcut
// pressed with xdotool, the tray menu used with the mouse and the keyboard, and what the user
// sees read over the accessibility bus.
#include <gtest/gtest.h>

#include "helpers/AccessibleControls.h"
#include "helpers/AtspiTree.h"
#include "helpers/DesktopWindows.h"
#include "helpers/DictaroProcess.h"
#include "helpers/FieldWindowClient.h"
#include "helpers/FrontWindow.h"
#include "helpers/WaitFor.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <tuple>

namespace {

const QString beforeDictation = QStringLiteral("до диктовки");

struct AwayFromTheWindows : ::testing::Test {
    QTemporaryDir scratch;
    void SetUp() override { enableAccessibility(); }
};

// Moves through the open tray menu with the Down key, as a keyboard user does, until `name`
// has the focus, then chooses it with Return.
bool chooseWithKeyboard(qint64 pid, const QString& name)
{
    atspi_tree::FocusWatch focus(pid);
    for (int step = 0; step < 10; ++step) {
        xdotool({"key", "Down"});
        const bool moved = waitFor([&] { return bool(focus.focused()); }, 5000);
        if (moved && atspi_tree::name(focus.focused().get()) == name) {
            xdotool({"key", "Return"});
            return true;
        }
        focus.clear();
    }
    return false;
}

// A microphone of its own in the session's audio server, which the test can unplug: a source
// that records what the virtual sink plays.
class PluggedMicrophone {
public:
    PluggedMicrophone()
        : m_name(QStringLiteral("dictaro_unplugged_%1").arg(QCoreApplication::applicationPid()))
    {
        m_module = output(QStringLiteral("pactl"),
            {"load-module", "module-remap-source", "master=vsink.monitor", "source_name=" + m_name,
                "source_properties=device.description=Отключаемый"});
        EXPECT_FALSE(m_module.isEmpty()) << "the audio server took no new source";
    }
    ~PluggedMicrophone() { unplug(); }
    QString name() const { return m_name; }
    void unplug()
    {
        if (!m_module.isEmpty()) {
            EXPECT_EQ(run(QStringLiteral("pactl"), {"unload-module", m_module}), 0);
        }
        m_module.clear();
    }

private:
    QString m_name;
    QString m_module;
};

// Clicks the item where the menu shows it, as a mouse user does.
bool chooseWithMouse(const MenuItem& item)
{
    const QRect where = atspi_tree::extents(item.object);
    if (where.isEmpty())
        return false;
    xdotool({"mousemove", QString::number(where.center().x()), QString::number(where.center().y()), "click", "1"});
    return true;
}

} // namespace

TEST_F(AwayFromTheWindows, StopFromTheTrayMenuPastesIntoTheFieldThatKeptTheFocus)
{
    Dictaro app(QStringLiteral("Переключение"));
    ASSERT_TRUE(app.waitUntilReady()) << "the installed model was not verified and loaded";
    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 0);
    ASSERT_FALSE(sentence.isEmpty());
    FieldWindowClient field;
    const QString stop = QStringLiteral("Остановить запись");
    const auto click = [&](const std::vector<MenuItem>& items) {
        const MenuItem* found = item(items, stop);
        return found && found->enabled && chooseWithMouse(*found);
    };
    const struct Row {
        const char* name;
        std::function<bool(const std::vector<MenuItem>&)> choose;
        // Moves the focus while the user speaks, with no key or click the paste could notice.
        std::function<void()> whileRecording;
        bool pasted;
    } rows[] = {
        {"chosen with the mouse", click, {}, true},
        {"chosen with the keyboard", [&](const std::vector<MenuItem>&) { return chooseWithKeyboard(app.pid(), stop); },
            {}, true},
        {"the focus moved to another field meanwhile", click, [&] { field.focus(QStringLiteral("other")); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        field.setText(QString());
        field.focus(QStringLiteral("field"));
        bringToFront(field.window(), field.pid(), QStringLiteral("text"));
        QGuiApplication::clipboard()->setText(beforeDictation);
        xdotool({"key", "ctrl+alt+space"});
        ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000)) << "the shortcut started no recording";
        ASSERT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
        if (row.whileRecording)
            row.whileRecording();
        QTest::qWait(300);
        ASSERT_TRUE(row.choose(openTrayMenuItems(app.pid()))) << "the menu offered no way to stop the recording";
        ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == sentence; }, 20000))
            << "the result was not published";
        if (row.pasted) {
            EXPECT_TRUE(waitFor([&] { return field.text() == sentence; }, 5000))
                << "the field holds \"" << field.text().toStdString() << "\"";
        } else {
            EXPECT_TRUE(waitFor([&] { return app.logged(QStringLiteral("insertion: \"Текст в буфере")); }, 5000))
                << "the paste was never refused";
            EXPECT_EQ(field.text(), QString());
            EXPECT_EQ(field.text(QStringLiteral("other")), QString());
        }
        ASSERT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000));
    }
}

TEST_F(AwayFromTheWindows, EscapeWithTheHeldShortcutsModifiersCancelsTheDictation)
{
    Dictaro app(QStringLiteral("Удержание"));
    ASSERT_TRUE(app.waitUntilReady()) << "the installed model was not verified and loaded";
    const QString speech = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 0).second;
    ASSERT_FALSE(speech.isEmpty());
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    QGuiApplication::clipboard()->setText(beforeDictation);

    xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0 && app.panelShown(); }, 5000))
        << "the shortcut started no recording";
    ASSERT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    // Escape while Ctrl, Alt and Space are still down: the X server reports Ctrl+Alt+Escape.
    xdotool({"key", "Escape"});
    const bool cancelled = waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000);
    xdotool({"keyup", "space"});
    xdotool({"keyup", "ctrl+alt"});
    EXPECT_TRUE(cancelled) << "the recording went on after Escape";
    ASSERT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 20000));
    EXPECT_TRUE(waitFor([&] { return !app.panelShown(); }, 5000)) << "the panel stayed up";
    // A recognition that Escape failed to stop would publish within moments of the release.
    QTest::qWait(1000);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), beforeDictation.toStdString());
    EXPECT_TRUE(field.text().isEmpty());
}

TEST_F(AwayFromTheWindows, ARefusedOrFailedDictationShowsTheMainWindowWithItsReasonAndLeavesTheFocus)
{
    const QString noModel = QStringLiteral("Откройте настройки и дождитесь готовности модели.");
    const QString unplugged = QStringLiteral("Выбранный микрофон отключён. Подключите его или выберите другой в настройках.");
    const QString unpluggedWhileRecording = QStringLiteral("Микрофон отключён. Подключите его или выберите другой.");
    const QString title = QStringLiteral("Диктаро");
    const struct Row {
        const char* name;
        bool model;
        // Where the main window is when the shortcut is pressed.
        enum { closed,
            neverOpened,
            minimized } window;
        // Done after the shortcut's press or before it, with the recording running or not.
        bool unplugWhileRecording;
        bool unplugBefore;
        const QString& reason;
    } rows[] = {
        {"no model installed", false, Row::closed, false, false, noModel},
        {"the chosen microphone unplugged", true, Row::neverOpened, false, true, unplugged},
        {"the chosen microphone unplugged while recording", true, Row::minimized, true, false, unpluggedWhileRecording},
    };
    FieldWindowClient field;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluggedMicrophone microphone;
        Dictaro app;
        app.chooseGigaAM(QStringLiteral("Переключение"));
        app.usePrivateRuntimeFolder();
        app.seed(QStringLiteral("audio.inputUID"), microphone.name());
        if (row.model)
            app.installDevelopmentModel();
        app.start(row.window == Row::neverOpened ? QStringList{"--login-item"} : QStringList{});
        ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000)) << "no tray icon appeared";
        if (row.model) {
            ASSERT_TRUE(app.waitUntilReady()) << "the installed model was not verified and loaded";
        }
        if (row.window != Row::neverOpened) {
            std::optional<XWindow> main;
            ASSERT_TRUE(waitFor([&] { return bool(main = titledWindow(app.pid(), title)); }, 30000)) << "no main window";
            if (row.window == Row::closed) {
                closeWindow(main->id);
            } else {
                xdotool({"windowminimize", "--sync", main->id});
            }
            ASSERT_TRUE(waitFor([&] { return !isViewable(main->id); })) << "the main window stayed on screen";
        }
        EXPECT_TRUE(largeWindows(app.pid()).empty());
        bringToFront(field.window(), field.pid(), QStringLiteral("text"));
        if (row.unplugBefore)
            microphone.unplug();

        const AccessibleControls window(qint32(app.pid()), title);
        xdotool({"key", "ctrl+alt+space"});
        if (row.unplugWhileRecording) {
            ASSERT_TRUE(waitFor([&] { return app.recordedBytes() >= 0; }, 5000)) << "the shortcut started no recording";
            microphone.unplug();
        }
        EXPECT_TRUE(waitFor([&] { return bool(titledWindow(app.pid(), title)); }, 10000))
            << "the shortcut did nothing visible";
        // Read as a screen reader meets it: an error's label, or the notice, named by its text.
        const bool told = waitFor(
            [&] {
                return bool(window.findMatching([&](const AccessibleControls::Object& object) {
                    return AccessibleControls::name(object) == row.reason;
                }));
            },
            10000);
        EXPECT_TRUE(told) << "the window does not say why: "
                          << window.showingNames().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(activeWindow(), field.window()) << "the window took the focus from the field";
        EXPECT_TRUE(app.recordingFiles().isEmpty());
    }
}
