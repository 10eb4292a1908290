// The application shell as a user meets it: the real executable in the private desktop,
// its tray icon in the tray host, the menu read and used over the accessibility bus, a start
// at login, a second launch and a quit in the middle of a recording.
#include <gtest/gtest.h>

#include "BuildInfo.h"
#include "Support/AlertTitle.h"
#include "helpers/AccessibleControls.h"
#include "helpers/AtspiTree.h"
#include "helpers/DesktopWindows.h"
#include "helpers/DictaroProcess.h"
#include "helpers/FieldWindowClient.h"
#include "helpers/FrontWindow.h"
#include "helpers/HttpTestServer.h"
#include "helpers/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>

namespace {

// Reads /proc/<pid>/status and returns the VmRSS figure, which the kernel gives in KiB. For
// example, "VmRSS:\t  123456 kB" loses its six-character label, is trimmed to "123456 kB", and the
// part before the first space gives 123456.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // Returns -1 when the status file cannot be opened, for instance once the process has gone, so
    // the printed figure is -1 rather than a size.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    // -1 also when no VmRSS line is present.
    return -1;
}

// The application with GigaAM chosen and its own configuration, data, temporary and runtime
// folders; a start fetches nothing by itself.
void prepare(Dictaro& app, const QString& mode = QStringLiteral("Удержание"))
{
    app.chooseGigaAM(mode);
    app.usePrivateRuntimeFolder();
}

struct ShellDesktop : ::testing::Test {
    // Every test reads and presses the tray menu and settings controls over the accessibility bus,
    // so accessibility is turned on before each one.
    void SetUp() override { enableAccessibility(); }
};

} // namespace

// A normal launch: the test waits for the tray icon and the main window, prints the time to the
// icon and the idle memory, checks every tray item's name and enabled state in order, then quits
// through the last item and expects a clean exit.
TEST_F(ShellDesktop, TrayIconShowsTheMenuItemForItemAndQuits)
{
    Dictaro app;
    prepare(app);
    app.start();
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::optional<XWindow> icon;
    // The assignment inside the lambda keeps the last trayIcon result, so icon holds the found
    // window once waitFor succeeds. The 60 s limit allows for a slow first start.
    ASSERT_TRUE(waitFor([&] { return bool(icon = trayIcon(app.pid())); }, 60000)) << "no tray icon appeared";
    // Taken as soon as the icon appears and before the wait for the main window, so the printed
    // time covers launch to icon only.
    const qint64 iconMs = sinceStart.elapsed();
    // An ordinary launch opens the main window as well.
    ASSERT_TRUE(waitFor([&] { return !largeWindows(app.pid()).empty(); }, 30000)) << "no main window";
    // Lets the process finish its start-up work after the window appears before its memory is
    // sampled.
    QTest::qWait(2000);
    std::printf("launch to tray icon shown: %lld ms\n", static_cast<long long>(iconMs));
    std::printf("idle RSS without a loaded model: %lld KiB\n", static_cast<long long>(residentKiB(app.pid())));

    // Seven entries are expected here, while the menu itself holds nine actions including two
    // separators, so the list read over the bus carries no separators.
    const std::vector<MenuItem> items = openTrayMenuItems(app.pid());
    // The model is chosen but not installed (a start fetches nothing): no dictation yet.
    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("Диктаро · На вашем компьютере"), false},
        {QStringLiteral("Открыть Диктаро"), true},
        {QStringLiteral("Настройки…"), true},
        {QStringLiteral("Проверить обновления…"), true},
        {QStringLiteral("Начать диктовку"), false},
        {QStringLiteral("Отменить диктовку"), true},
        {QStringLiteral("Завершить Диктаро"), true},
    };
    // Asserted rather than expected, so the loop below never indexes past either vector.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name.toStdString(), expected[i].first.toStdString());
        EXPECT_EQ(items[i].enabled, expected[i].second) << items[i].name.toStdString();
    }
    // The last expected entry is the quit item, so pressing items.back() quits.
    ASSERT_TRUE(atspi_tree::press(items.back().object));
    ASSERT_TRUE(app.waitForExit(10000)) << "quit from the tray did not end the process";
    // Exit code 0 shows that a quit from the tray ends the process as an ordinary exit.
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(ShellDesktop, SecondLaunchOpensTheFirstAndExitsAndASecondStartAtLoginLeavesItAlone)
{
    Dictaro app;
    prepare(app);
    // A start at login shows only the tray icon, which the next two lines check.
    app.start({QStringLiteral("--login-item")});
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000));
    EXPECT_TRUE(largeWindows(app.pid()).empty());
    // The autostart entry run again while Dictaro runs (a second login of the same session):
    // it ends, and the running instance shows nothing.
    EXPECT_EQ(app.launchAgain({QStringLiteral("--login-item")}), 0);
    // Passes only if no large window appears during the whole three seconds.
    EXPECT_FALSE(waitFor([&] { return !largeWindows(app.pid()).empty(); }, 3000))
        << "a second start at login opened a window";
    // From the application menu: hands over and ends with success.
    EXPECT_EQ(app.launchAgain(), 0);
    ASSERT_TRUE(waitFor([&] { return !largeWindows(app.pid()).empty(); }, 30000))
        << "the running instance did not open its window";
    // Asks xdotool which process owns the active window. Matching the first instance's pid shows
    // its window was both shown and focused.
    const QString active = output(QStringLiteral("xdotool"), {"getactivewindow", "getwindowpid"});
    EXPECT_EQ(active, QString::number(app.pid()));
    // The autostart entry of a running session also ends instead of starting twice.
    EXPECT_EQ(app.launchAgain({QStringLiteral("--login-item")}), 0);
    // The three extra launches all ended without stopping the first instance.
    EXPECT_TRUE(app.running());
}

TEST_F(ShellDesktop, LoginItemShowsNoWindowYetDictatesAndQuitLeavesNoRecording)
{
    // Holds the speech file that recognisableSentence writes.
    QTemporaryDir scratch;
    Dictaro app;
    // This mode lets the same shortcut start a recording and, pressed again, end it, which is how
    // the presses below use it.
    prepare(app, QStringLiteral("Переключение"));
    // The model is installed before the start, so nothing is fetched and only verification and
    // loading remain.
    app.installDevelopmentModel();
    app.start({QStringLiteral("--login-item")});
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000));
    // The long limit covers verifying and loading the installed model.
    ASSERT_TRUE(waitFor([&] { return app.modelLoaded(); }, 240000)) << "the installed model was not verified and loaded";
    QTest::qWait(2000);
    std::printf("idle RSS with the development GigaAM model loaded: %lld KiB\n",
        static_cast<long long>(residentKiB(app.pid())));
    EXPECT_TRUE(largeWindows(app.pid()).empty()) << "a start at login mapped a window";

    // The pair's second member is the audio file path that paplay plays below.
    const QString speech = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 0).second;
    ASSERT_FALSE(speech.isEmpty());
    FieldWindowClient field;
    // The field window takes focus, so the pasted result lands in its text control.
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+alt+space"});
    // Waiting for recorded bytes makes sure the recording is running before the speech is played;
    // otherwise the start of the sentence could be missed.
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000)) << "the shortcut started no recording";
    // Plays the sentence into the vsink device. A non-zero paplay exit stops the test at once.
    ASSERT_EQ(QProcess::execute(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    // A short pause after playback, so the end of the sentence is captured before the second
    // press.
    QTest::qWait(300);
    QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+alt+space"});
    // Only checks that some text arrived; the words themselves are not compared.
    ASSERT_TRUE(waitFor([&] { return !field.text().isEmpty(); }, 20000)) << "nothing was pasted";

    // A second recording, then quit from the tray while it runs.
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000));
    const std::vector<MenuItem> items = openTrayMenuItems(app.pid());
    // While a recording runs, the dictation item carries the stop label, as TrayMenu's
    // dictationItem table also shows.
    const MenuItem* stop = item(items, QStringLiteral("Остановить запись"));
    ASSERT_TRUE(stop && stop->enabled) << "the menu does not offer to stop the recording";
    const MenuItem* quit = item(items, QStringLiteral("Завершить Диктаро"));
    // Quit is pressed while the second recording is still running.
    ASSERT_TRUE(quit && atspi_tree::press(quit->object));
    ASSERT_TRUE(app.waitForExit(10000));
    // Quitting in the middle of a recording must leave no recording files behind.
    EXPECT_TRUE(app.recordingFiles().isEmpty()) << "quitting left the recording";
    EXPECT_TRUE(largeWindows(app.pid()).empty());
}

// Three ways to restore the minimized main window: the Open item, a left click on the icon and a
// second launch. Each must make the window both viewable and active.
TEST_F(ShellDesktop, MinimizedMainWindowComesBackActiveFromTheMenuTheIconAndASecondLaunch)
{
    Dictaro app;
    prepare(app);
    app.start();
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000)) << "no tray icon appeared";
    std::optional<XWindow> main;
    // Matches the main window by its title; a window with another title from the same process is
    // not taken for it.
    ASSERT_TRUE(waitFor([&] { return bool(main = titledWindow(app.pid(), QStringLiteral("Диктаро"))); }, 30000))
        << "no main window";
    // Another application's window is active while Dictaro's is minimized.
    FieldWindowClient field;
    // Pairs a label, used in the failure message, with the action that should bring the window
    // back.
    const struct Path {
        const char* name;
        std::function<void()> open;
    } paths[] = {
        {"Открыть Диктаро",
            [&] {
                const std::vector<MenuItem> items = openTrayMenuItems(app.pid());
                const MenuItem* open = item(items, QStringLiteral("Открыть Диктаро"));
                ASSERT_TRUE(open && atspi_tree::press(open->object));
            }},
        {"a left click on the tray icon",
            [&] {
                const auto icon = shownTrayIcon(app.pid());
                ASSERT_TRUE(icon);
                // Moves the pointer to the icon's centre and clicks button 1. For example, a 24×24
                // icon is clicked at 12,12.
                xdotool({"mousemove", "--window", icon->id, QString::number(icon->width / 2),
                    QString::number(icon->height / 2), "click", "1"});
            }},
        {"a second launch", [&] { EXPECT_EQ(app.launchAgain(), 0); }},
    };
    for (const Path& path : paths) {
        // Activating the field window first means the main window is not active before the path
        // runs, so the later check shows that the path itself activated it.
        xdotool({"windowactivate", "--sync", field.window()});
        xdotool({"windowminimize", "--sync", main->id});
        // Uses waitFor's default time limit.
        ASSERT_TRUE(waitFor([&] { return !isViewable(main->id); })) << "the main window did not minimize";
        path.open();
        // The message tells apart a window that stayed minimized from one that was shown but never
        // focused.
        EXPECT_TRUE(waitFor([&] { return isViewable(main->id) && activeWindow() == main->id; }, 10000))
            << path.name << " left the minimized window " << (isViewable(main->id) ? "inactive" : "minimized");
    }
}

// An update check through a loopback proxy fails at once. The test checks the alert's title, focus
// and width, and that the tray menu still works and blocks a second check while the alert is open.
TEST_F(ShellDesktop, UpdateAlertLeavesTheTrayMenuOpenToTheUser)
{
    // The release document lies on the product site; the check goes through a proxy on
    // loopback, which refuses it, as the network would, so the check fails at once.
    HttpTestServer proxy;
    Dictaro app;
    prepare(app);
    // All three proxy variable spellings point at the test server, whichever of them the check
    // reads.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy"})
        app.setEnvironment(QString::fromLatin1(name), proxy.url(QString()));
    // Emptying the no-proxy lists leaves no host exempt, so the request has to reach the proxy.
    app.setEnvironment(QStringLiteral("no_proxy"), QString());
    app.setEnvironment(QStringLiteral("NO_PROXY"), QString());
    app.start({QStringLiteral("--login-item")});
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000)) << "no tray icon appeared";

    const std::vector<MenuItem> items = openTrayMenuItems(app.pid());
    const MenuItem* check = item(items, QStringLiteral("Проверить обновления…"));
    ASSERT_TRUE(check && atspi_tree::press(check->object));
    const QString title = QStringLiteral("Проверка не удалась");
    // A start at login shows no other window.
    std::optional<XWindow> alert;
    // Takes the first large window of the process as the alert.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<XWindow> windows = largeWindows(app.pid());
        if (!windows.empty())
            alert = windows.front();
        return bool(alert);
    },
        30000))
        << "no alert after the failed check";
    // The alert's window name must be the title followed by " — Диктаро".
    EXPECT_EQ(output(QStringLiteral("xdotool"), {"getwindowname", alert->id}).toStdString(),
        (title + QStringLiteral(" — Диктаро")).toStdString());
    // At least one request reached the test server, so the check went through the proxy.
    EXPECT_FALSE(proxy.requests().empty()) << "the check did not go through the proxy";
    EXPECT_TRUE(waitFor([&] { return activeWindow() == alert->id; })) << "the alert did not come to the front";
    // Wide enough for the title bar to show the whole title beside its buttons.
    const QString ownName = QGuiApplication::applicationDisplayName();
    // barWidth is computed while this process's display name matches the application's. The test's
    // own name is restored right after, so later tests are not affected.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Диктаро"));
    EXPECT_GE(alert->width, AlertTitle::barWidth(title));
    QGuiApplication::setApplicationDisplayName(ownName);

    // While the alert is open the tray menu still opens and quits.
    const std::vector<MenuItem> during = openTrayMenuItems(app.pid());
    const MenuItem* quit = item(during, QStringLiteral("Завершить Диктаро"));
    ASSERT_TRUE(quit && quit->enabled) << "the tray menu did not open while the alert was shown";
    // While the alert is open, the check item shows the in-progress label,
    // UpdateCheckButton::title(true), and must be disabled.
    const MenuItem* checking = item(during, QStringLiteral("Проверяем обновления…"));
    EXPECT_TRUE(checking && !checking->enabled) << "a second check could start while the alert was open";
    ASSERT_TRUE(atspi_tree::press(quit->object));
    ASSERT_TRUE(app.waitForExit(10000)) << "quit from the tray did not end the process";
}

// Toggles the start-at-login switch through its accessible action. Turning it on must write the
// autostart entry, reopened settings must show it on, and turning it off must remove the entry.
TEST_F(ShellDesktop, StartAtLoginSwitchToggledOverTheAccessibilityBusWritesAndRemovesTheEntry)
{
    Dictaro app;
    prepare(app);
    app.start({QStringLiteral("--login-item")});
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000)) << "no tray icon appeared";
    // The autostart file under the application's private home; its presence is what the switch is
    // judged by.
    const QString entry = app.home() + QStringLiteral("/config/autostart/dictaro.desktop");
    // The entry must be absent at first, so the switch starts off.
    ASSERT_FALSE(QFile::exists(entry));

    const QString switchName = QStringLiteral("Запускать при входе в систему");
    // Opens settings from the tray, presses the Управление control and waits until the
    // start-at-login switch is showing.
    auto openControlTab = [&](const AccessibleControls& settings) {
        const std::vector<MenuItem> items = openTrayMenuItems(app.pid());
        const MenuItem* open = item(items, QStringLiteral("Настройки…"));
        ASSERT_TRUE(open && atspi_tree::press(open->object));
        ASSERT_TRUE(settings.press(QStringLiteral("Управление"), QStringLiteral("check box"), 30000))
            << "the settings window did not open";
        ASSERT_TRUE(settings.waitShowing(switchName)) << settings.showingNames().join(", ").toStdString();
    };
    // Bound to the process and window title and used for both openings of the settings window.
    const AccessibleControls settings(app.pid(), QStringLiteral("Настройки — Диктаро"));
    openControlTab(settings);
    AccessibleControls::Object toggle = settings.control(switchName);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(AccessibleControls::isChecked(toggle));
    // A screen reader's "toggle" action, which changes the state without a click.
    ASSERT_TRUE(AccessibleControls::doAction(toggle, QStringLiteral("toggle")));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(entry); })) << "switching on wrote no autostart entry";
    EXPECT_TRUE(waitFor([&] { return AccessibleControls::isChecked(toggle); }));

    // Closed and opened again, the window shows the entry's state.
    const QString window = windowTitled(app.pid(), QStringLiteral("Настройки — Диктаро"));
    ASSERT_FALSE(window.isEmpty());
    // Activating with --sync first sends the alt+F4 keystroke to the settings window and not to
    // whichever window had focus.
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "alt+F4"});
    ASSERT_TRUE(waitFor([&] { return windowTitled(app.pid(), QStringLiteral("Настройки — Диктаро")).isEmpty(); }))
        << "the settings window did not close";
    openControlTab(settings);
    // Looked up again after the window is reopened, instead of reusing the object found before.
    toggle = settings.control(switchName);
    ASSERT_TRUE(toggle);
    // The reopened window must show the state that the entry's presence implies.
    EXPECT_TRUE(AccessibleControls::isChecked(toggle)) << "the reopened settings show start at login off";

    ASSERT_TRUE(AccessibleControls::doAction(toggle, QStringLiteral("toggle")));
    // Toggling once more must delete the file written earlier.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(entry); })) << "switching off left the autostart entry";
    EXPECT_TRUE(waitFor([&] { return !AccessibleControls::isChecked(toggle); }));
}
