// The application shell as a user meets it: the real executable in the private desktop,
// its tray icon in the tray host, the menu read and used over the accessibility bus, a start
// at login, a second launch and a quit in the middle of a recording.
#include <gtest/gtest.h>

#include "Services/AudioFileReader.h"
#include "Services/GigaAMEngine.h"
#include "support/AtspiTree.h"
#include "support/FieldWindowClient.h"
#include "support/FrontWindow.h"
#include "support/InstalledDevModel.h"
#include "support/WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

QString sourcePath(const QString& relative)
{
    return QStringLiteral(DICTARO_SOURCE_DIR "/") + relative;
}

QString binaryPath(const QString& relative)
{
    return qEnvironmentVariable("DICTARO_TEST_BINARY_DIR") + QLatin1Char('/') + relative;
}

QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Window {
    QString id;
    int width = 0;
    int height = 0;
};

// The windows of a process that are mapped and viewable now.
std::vector<Window> viewableWindows(qint64 pid)
{
    std::vector<Window> windows;
    const QStringList ids = output(QStringLiteral("xdotool"),
        {"search", "--onlyvisible", "--pid", QString::number(pid)}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString info = output(QStringLiteral("xwininfo"), {"-id", id});
        if (!info.contains(QStringLiteral("Map State: IsViewable")))
            continue;
        Window window{id};
        for (const QString& line : info.split(QLatin1Char('\n'))) {
            if (line.trimmed().startsWith(QStringLiteral("Width:")))
                window.width = line.section(QLatin1Char(':'), 1).trimmed().toInt();
            if (line.trimmed().startsWith(QStringLiteral("Height:")))
                window.height = line.section(QLatin1Char(':'), 1).trimmed().toInt();
        }
        windows.push_back(window);
    }
    return windows;
}

// A tray icon is a small window embedded in the tray host; every other window is large.
std::optional<Window> trayIcon(qint64 pid)
{
    for (const Window& window : viewableWindows(pid))
        if (window.width <= 64 && window.height <= 64)
            return window;
    return std::nullopt;
}

std::vector<Window> largeWindows(qint64 pid)
{
    std::vector<Window> large;
    for (const Window& window : viewableWindows(pid))
        if (window.width > 64 || window.height > 64)
            large.push_back(window);
    return large;
}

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

// The application with its own configuration, data, temporary and runtime folders.
class Shell {
public:
    explicit Shell(const QString& mode = QStringLiteral("Удержание"))
    {
        QSettings settings(m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini")),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("local.model"), QStringLiteral("gigaam"));
        settings.setValue(QStringLiteral("local.selected"), true);
        settings.setValue(QStringLiteral("local.mode"), mode);
        settings.sync();
        QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
        QDir().mkpath(m_home.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~Shell()
    {
        for (QProcess* process : {&m_process, &m_second}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        return environment;
    }

    void start(const QStringList& arguments = {})
    {
        m_started = QDateTime::currentDateTime().addMSecs(-5);
        launch(m_process, arguments);
        m_clock.start();
    }
    // A later launch in the same session; returns its exit code, or -1 if it keeps running.
    int launchAgain(const QStringList& arguments = {})
    {
        launch(m_second, arguments);
        if (!m_second.waitForFinished(60000))
            return -1;
        return m_second.exitStatus() == QProcess::NormalExit ? m_second.exitCode() : -1;
    }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int ms) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    QString modelFolder() const { return m_home.filePath(QStringLiteral("data/com.korvena.dictaro/GigaAMV3")); }
    // A start fetches nothing by itself: the model lies where a finished download leaves it.
    void installDevelopmentModel() { installDevelopmentGigaAM(m_home.filePath(QStringLiteral("data"))); }
    QDir recordings() const { return QDir(m_home.filePath(QStringLiteral("tmp/DictaroAudio"))); }
    QStringList recordingFiles() const { return recordings().entryList({"*.wav"}, QDir::Files); }
    qint64 recordedBytes() const
    {
        const auto files = recordingFiles();
        return files.isEmpty() ? -1 : QFileInfo(recordings().filePath(files.first())).size() - 44;
    }
    // Every successful preparation writes the marker anew right after the engine loaded.
    bool modelReady() const
    {
        const QFileInfo marker(modelFolder() + QStringLiteral("/installed.json"));
        return marker.exists() && marker.lastModified() > m_started;
    }

private:
    void launch(QProcess& process, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(binaryPath(QStringLiteral("src/dictaro")), arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    QTemporaryDir m_home;
    QProcess m_process;
    QProcess m_second;
    QDateTime m_started;
    QElapsedTimer m_clock;
};

void enableAccessibility()
{
    QProcess::execute(QStringLiteral("dbus-send"), {"--session", "--type=method_call", "--dest=org.a11y.Bus",
                                                        "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                                                        "string:org.a11y.Status", "string:IsEnabled",
                                                        "variant:boolean:true"});
}

// Opens the tray menu with a right click inside the icon's own window.
void openTrayMenu(const Window& icon)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                  {"mousemove", "--window", icon.id, QString::number(icon.width / 2), QString::number(icon.height / 2),
                      "click", "3"}),
        0);
}

struct MenuItem {
    QString name;
    bool enabled;
    atspi_tree::Object object;
};

// Opens the tray menu and reads its items, top to bottom, over the accessibility bus: the
// first item's focus event (after a Down key, as a keyboard user moves) leads to the menu.
std::vector<MenuItem> openTrayMenuItems(qint64 pid)
{
    std::vector<MenuItem> items;
    const auto icon = trayIcon(pid);
    EXPECT_TRUE(icon.has_value()) << "no tray icon";
    if (!icon)
        return items;
    atspi_tree::FocusWatch focus(pid);
    openTrayMenu(*icon);
    QTest::qWait(500);
    QProcess::execute(QStringLiteral("xdotool"), {"key", "Down"});
    if (!waitFor([&] { return bool(focus.focused()); }, 10000)) {
        ADD_FAILURE() << "no menu item took the focus";
        return items;
    }
    const atspi_tree::Object menu = atspi_tree::parent(focus.focused());
    for (const atspi_tree::Object& child : atspi_tree::children(menu.get())) {
        const QString role = atspi_tree::role(child.get());
        if (role != QStringLiteral("menu item") || !atspi_tree::hasState(child.get(), ATSPI_STATE_VISIBLE))
            continue;
        items.push_back({atspi_tree::name(child.get()), atspi_tree::hasState(child.get(), ATSPI_STATE_ENABLED), child});
    }
    return items;
}

const MenuItem* item(const std::vector<MenuItem>& items, const QString& name)
{
    for (const MenuItem& candidate : items)
        if (candidate.name == name)
            return &candidate;
    return nullptr;
}

QStringList heldOutSentences()
{
    QFile file(sourcePath(QStringLiteral("tools/dev_gigaam_heldout.txt")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto& line : lines)
        line = line.trimmed();
    return lines;
}

QString speak(const QString& sentence, const QDir& folder)
{
    const QString raw = folder.filePath(QStringLiteral("raw.wav"));
    const QString wav = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("espeak-ng"), {"-v", "ru", "-w", raw, sentence}), 0);
    EXPECT_EQ(QProcess::execute(QStringLiteral("sox"), {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
    return wav;
}

// Speech of a held-out sentence that the installed development model recognises at all.
QString recognisableSpeech(const QString& modelFolder, const QDir& scratch)
{
    GigaAMEngine engine(modelFolder);
    for (const QString& sentence : heldOutSentences()) {
        const QString wav = speak(sentence, scratch);
        std::vector<float> samples(4800, 0.0f);
        const auto speech = AudioFileReader(wav).read();
        samples.insert(samples.end(), speech.begin(), speech.end());
        samples.resize(samples.size() + 8000, 0.0f);
        if (!engine.transcribe(samples).isEmpty())
            return wav;
    }
    ADD_FAILURE() << "the development model recognises none of the held-out sentences";
    return {};
}

struct ShellDesktop : ::testing::Test {
    void SetUp() override { enableAccessibility(); }
};

} // namespace

TEST_F(ShellDesktop, TrayIconShowsTheMenuItemForItemAndQuits)
{
    Shell app;
    app.start();
    std::optional<Window> icon;
    ASSERT_TRUE(waitFor([&] { return bool(icon = trayIcon(app.pid())); }, 60000)) << "no tray icon appeared";
    const qint64 iconMs = app.elapsedMs();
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
    Shell app;
    app.start({QStringLiteral("--login-item")});
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000));
    EXPECT_TRUE(largeWindows(app.pid()).empty());
    // From the application menu: hands over and ends with success.
    EXPECT_EQ(app.launchAgain(), 0);
    ASSERT_TRUE(waitFor([&] { return !largeWindows(app.pid()).empty(); }, 30000))
        << "the running instance did not open its window";
    const QString active = output(QStringLiteral("xdotool"), {"getactivewindow", "getwindowpid"}).trimmed();
    EXPECT_EQ(active, QString::number(app.pid()));
    // The autostart entry of a running session also hands over instead of starting twice.
    EXPECT_EQ(app.launchAgain({QStringLiteral("--login-item")}), 0);
    EXPECT_TRUE(app.running());
}

TEST_F(ShellDesktop, LoginItemShowsNoWindowYetDictatesAndQuitLeavesNoRecording)
{
    QTemporaryDir scratch;
    Shell app(QStringLiteral("Переключение"));
    app.installDevelopmentModel();
    app.start({QStringLiteral("--login-item")});
    ASSERT_TRUE(waitFor([&] { return trayIcon(app.pid()).has_value(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return app.modelReady(); }, 240000)) << "the installed model was not verified and loaded";
    QTest::qWait(2000);
    std::printf("idle RSS with the development GigaAM model loaded: %lld KiB\n",
        static_cast<long long>(residentKiB(app.pid())));
    EXPECT_TRUE(largeWindows(app.pid()).empty()) << "a start at login mapped a window";

    const QString speech = recognisableSpeech(app.modelFolder(), QDir(scratch.path()));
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
