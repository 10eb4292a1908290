// The application shell as a user meets it: the real executable in the private desktop,
// its tray icon in the tray host, the menu read and used over the accessibility bus, a start
// at login, a second launch and a quit in the middle of a recording.
#include <gtest/gtest.h>

#include "support/AtspiTree.h"
#include "support/DesktopWindows.h"
#include "support/DictaroProcess.h"
#include "support/FieldWindowClient.h"
#include "support/FrontWindow.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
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
    void SetUp() override { enableAccessibility(); }
};

} // namespace

TEST_F(ShellDesktop, TrayIconShowsTheMenuItemForItemAndQuits)
{
    Dictaro app;
    prepare(app);
    app.start();
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::optional<XWindow> icon;
    ASSERT_TRUE(waitFor([&] { return bool(icon = trayIcon(app.pid())); }, 60000)) << "no tray icon appeared";
    const qint64 iconMs = sinceStart.elapsed();
    // An ordinary launch opens the main window as well.
    ASSERT_TRUE(waitFor([&] { return !largeWindows(app.pid()).empty(); }, 30000)) << "no main window";
    QTest::qWait(2000);
    std::printf("launch to tray icon shown: %lld ms\n", static_cast<long long>(iconMs));
    std::printf("idle RSS without a loaded model: %lld KiB\n", static_cast<long long>(residentKiB(app.pid())));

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
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name.toStdString(), expected[i].first.toStdString());
        EXPECT_EQ(items[i].enabled, expected[i].second) << items[i].name.toStdString();
    }
    ASSERT_TRUE(atspi_tree::press(items.back().object));
    ASSERT_TRUE(app.waitForExit(10000)) << "quit from the tray did not end the process";
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(ShellDesktop, SecondLaunchOpensTheFirstAndExits)
{
    Dictaro app;
    prepare(app);
    app.start({QStringLiteral("--login-item")});
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000));
    EXPECT_TRUE(largeWindows(app.pid()).empty());
    // From the application menu: hands over and ends with success.
    EXPECT_EQ(app.launchAgain(), 0);
    ASSERT_TRUE(waitFor([&] { return !largeWindows(app.pid()).empty(); }, 30000))
        << "the running instance did not open its window";
    const QString active = output(QStringLiteral("xdotool"), {"getactivewindow", "getwindowpid"});
    EXPECT_EQ(active, QString::number(app.pid()));
    // The autostart entry of a running session also hands over instead of starting twice.
    EXPECT_EQ(app.launchAgain({QStringLiteral("--login-item")}), 0);
    EXPECT_TRUE(app.running());
}

TEST_F(ShellDesktop, LoginItemShowsNoWindowYetDictatesAndQuitLeavesNoRecording)
{
    QTemporaryDir scratch;
    Dictaro app;
    prepare(app, QStringLiteral("Переключение"));
    app.installDevelopmentModel();
    app.start({QStringLiteral("--login-item")});
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return app.modelLoaded(); }, 240000)) << "the installed model was not verified and loaded";
    QTest::qWait(2000);
    std::printf("idle RSS with the development GigaAM model loaded: %lld KiB\n",
        static_cast<long long>(residentKiB(app.pid())));
    EXPECT_TRUE(largeWindows(app.pid()).empty()) << "a start at login mapped a window";

    const QString speech = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 0).second;
    ASSERT_FALSE(speech.isEmpty());
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000)) << "the shortcut started no recording";
    ASSERT_EQ(QProcess::execute(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    QTest::qWait(300);
    QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return !field.text().isEmpty(); }, 20000)) << "nothing was pasted";

    // A second recording, then quit from the tray while it runs.
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000));
    const std::vector<MenuItem> items = openTrayMenuItems(app.pid());
    const MenuItem* stop = item(items, QStringLiteral("Остановить запись"));
    ASSERT_TRUE(stop && stop->enabled) << "the menu does not offer to stop the recording";
    const MenuItem* quit = item(items, QStringLiteral("Завершить Диктаро"));
    ASSERT_TRUE(quit && atspi_tree::press(quit->object));
    ASSERT_TRUE(app.waitForExit(10000));
    EXPECT_TRUE(app.recordingFiles().isEmpty()) << "quitting left the recording";
    EXPECT_TRUE(largeWindows(app.pid()).empty());
}
