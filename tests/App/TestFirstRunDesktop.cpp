// A newcomer's first run, as the user walks it: the real executable on a fresh configuration
// and data folder, the development models served over loopback, and only what a user has at
// hand — the windows' controls pressed over the accessibility bus, the tray menu, the keyboard
// and speech into the microphone.
#include <gtest/gtest.h>

#include "Services/AudioFileReader.h"
#include "Services/GigaAMEngine.h"
#include "support/AccessibleControls.h"
#include "support/AtspiTree.h"
#include "support/FieldWindowClient.h"
#include "support/FrontWindow.h"
#include "support/WaitFor.h"

#include <atspi/atspi.h>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace {

using Object = AccessibleControls::Object;

constexpr int modelPort = 47615; // the address the shipped file lists name
const QString button = QStringLiteral("push button");
const QString mainTitle = QStringLiteral("Диктаро");
const QString settingsTitle = QStringLiteral("Настройки — Диктаро");

QString sourcePath(const QString& relative)
{
    return QStringLiteral(DICTARO_SOURCE_DIR "/") + relative;
}

QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

void enableAccessibility()
{
    QProcess::execute(QStringLiteral("dbus-send"),
        {"--session", "--type=method_call", "--dest=org.a11y.Bus", "/org/a11y/bus",
            "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
            "variant:boolean:true"});
}

// ---- The accessibility bus, one window at a time. ----

Object adopt(AtspiAccessible* accessible)
{
    return accessible ? Object(accessible, g_object_unref) : nullptr;
}

bool hasState(const Object& object, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(object.get());
    const bool present = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return present;
}

std::vector<Object> childrenOf(const Object& parent)
{
    std::vector<Object> list;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(parent.get(), &error);
    if (error) {
        g_error_free(error);
        return list;
    }
    for (int i = 0; i < count; ++i) {
        Object child = adopt(atspi_accessible_get_child_at_index(parent.get(), i, &error));
        if (error) {
            g_error_free(error);
            error = nullptr;
            continue;
        }
        if (child)
            list.push_back(child);
    }
    return list;
}

// Every showing object below `root` (or every object, hidden ones too), depth first, until
// `visit` answers true.
bool walkShowing(const Object& root, const std::function<bool(const Object&)>& visit, int depth = 0, bool hidden = false)
{
    if (!root || depth > 40)
        return false;
    if (visit(root))
        return true;
    for (const Object& child : childrenOf(root)) {
        if (!hidden && !hasState(child, ATSPI_STATE_SHOWING))
            continue;
        if (walkShowing(child, visit, depth + 1, hidden))
            return true;
    }
    return false;
}

// The application's windows as the bus shows them: found by their titles.
class Windows {
public:
    explicit Windows(qint64 pid) : m_pid(pid) { atspi_init(); }

    // Every showing top-level of the process with this title (the recording panel is titled
    // like the main window).
    std::vector<Object> windows(const QString& title) const
    {
        std::vector<Object> found;
        const Object desktop = adopt(atspi_get_desktop(0));
        for (const Object& application : childrenOf(desktop)) {
            if (qint64(atspi_accessible_get_process_id(application.get(), nullptr)) != m_pid)
                continue;
            atspi_accessible_set_cache_mask(application.get(), ATSPI_CACHE_NONE);
            for (const Object& top : childrenOf(application))
                if (AccessibleControls::name(top) == title && hasState(top, ATSPI_STATE_SHOWING))
                    found.push_back(top);
        }
        return found;
    }

    Object find(const QString& title, const std::function<bool(const Object&)>& match, bool hidden = false) const
    {
        Object found;
        for (const Object& top : windows(title)) {
            walkShowing(top, [&](const Object& object) {
                if (!match(object))
                    return false;
                found = object;
                return true;
            }, 0, hidden);
            if (found)
                break;
        }
        return found;
    }
    Object named(const QString& title, const QString& name, const QString& role = QString()) const
    {
        return find(title, [&](const Object& object) {
            return AccessibleControls::name(object) == name
                && (role.isEmpty() || AccessibleControls::roleName(object) == role);
        });
    }
    bool showing(const QString& title, const QString& name, const QString& role = QString(), int timeoutMs = 10000) const
    {
        return waitFor([&] { return bool(named(title, name, role)); }, timeoutMs);
    }
    bool press(const QString& title, const QString& name, const QString& role = QString(), int timeoutMs = 10000) const
    {
        Object control;
        if (!waitFor([&] { return bool(control = named(title, name, role)); }, timeoutMs))
            return false;
        return AccessibleControls::doAction(control);
    }
    QStringList names(const QString& title) const
    {
        QStringList list;
        for (const Object& top : windows(title))
            walkShowing(top, [&](const Object& object) {
                const QString name = AccessibleControls::name(object);
                if (!name.isEmpty())
                    list << QStringLiteral("%1 [%2]").arg(name, AccessibleControls::roleName(object));
                return false;
            });
        return list;
    }

    qint64 pid() const { return m_pid; }

private:
    qint64 m_pid;
};

// Every control that a process disabled since the watch began, from the bus's state-change
// events. States as short as the panel's processing (a tenth of a second for a short
// sentence on a quiet machine) end before a question to the control could be answered; the
// event carries its value with it. (A name-change event carries only the object, so the
// spinner's name cannot be witnessed this way; the finish button is disabled exactly while
// the panel shows it.) Set up before the application starts, so that its toolkit sends these
// events from the beginning.
class DisabledWatch {
public:
    DisabledWatch()
    {
        atspi_init();
        m_listener = atspi_event_listener_new(&DisabledWatch::received, this, nullptr);
        atspi_event_listener_register(m_listener, eventType, nullptr);
    }
    ~DisabledWatch()
    {
        atspi_event_listener_deregister(m_listener, eventType, nullptr);
        g_object_unref(m_listener);
    }
    DisabledWatch(const DisabledWatch&) = delete;
    DisabledWatch& operator=(const DisabledWatch&) = delete;

    bool seen(const Object& control) const { return control && m_disabled.contains(key(control.get())); }
    void clear() { m_disabled.clear(); }

private:
    static constexpr const char* eventType = "object:state-changed:enabled";

    // The object's address on the bus; the handler must not ask the bus anything.
    static QString key(AtspiAccessible* accessible)
    {
        const AtspiObject* object = ATSPI_OBJECT(accessible);
        return QString::fromUtf8(object->app && object->app->bus_name ? object->app->bus_name : "") + QLatin1Char(' ')
            + QString::fromUtf8(object->path ? object->path : "");
    }
    static void received(AtspiEvent* event, void* data)
    {
        if (event->source && event->detail1 == 0)
            static_cast<DisabledWatch*>(data)->m_disabled.insert(key(event->source));
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    AtspiEventListener* m_listener = nullptr;
    QSet<QString> m_disabled;
};

// ---- The tray: its icon is a small window in the tray host, its menu read through focus. ----

struct XWindow {
    QString id;
    int width = 0;
    int height = 0;
};

std::vector<XWindow> viewableWindows(qint64 pid)
{
    std::vector<XWindow> windows;
    const QStringList ids = output(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString info = output(QStringLiteral("xwininfo"), {"-id", id});
        if (!info.contains(QStringLiteral("Map State: IsViewable")))
            continue;
        XWindow window{id};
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

std::optional<XWindow> trayIcon(qint64 pid)
{
    for (const XWindow& window : viewableWindows(pid))
        if (window.width <= 64 && window.height <= 64)
            return window;
    return std::nullopt;
}

// A viewable top-level window of the process with this title. The recording panel bears the
// main window's title and is wide, but low; it may still be on screen for a moment after a
// result and is gone before anything can be done with it.
std::optional<XWindow> titledWindow(qint64 pid, const QString& title, int minWidth)
{
    constexpr int minHeight = 200;
    for (const XWindow& window : viewableWindows(pid))
        if (window.width >= minWidth && window.height >= minHeight
            && output(QStringLiteral("xdotool"), {"getwindowname", window.id}).trimmed() == title)
            return window;
    return std::nullopt;
}

// Opens the tray menu with a right click on the icon and presses an item, reached as a
// keyboard user reaches it: the first item's focus event leads to the menu.
bool pressTrayItem(qint64 pid, const QString& itemName)
{
    const auto icon = trayIcon(pid);
    if (!icon)
        return false;
    atspi_tree::FocusWatch focus(pid);
    QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--window", icon->id, QString::number(icon->width / 2),
                                                   QString::number(icon->height / 2), "click", "3"});
    QTest::qWait(500);
    QProcess::execute(QStringLiteral("xdotool"), {"key", "Down"});
    if (!waitFor([&] { return bool(focus.focused()); }, 10000))
        return false;
    const atspi_tree::Object menu = atspi_tree::parent(focus.focused());
    for (const atspi_tree::Object& item : atspi_tree::children(menu.get()))
        if (atspi_tree::name(item.get()) == itemName && atspi_tree::hasState(item.get(), ATSPI_STATE_ENABLED))
            return atspi_tree::press(item);
    return false;
}

// The mean colour of a window's pixels, as "#rrggbb" components summed into a brightness 0…765.
int brightness(const XWindow& window)
{
    QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", "--sync", window.id});
    QTest::qWait(300);
    QProcess grab;
    grab.start(QStringLiteral("import"), {"-window", window.id, "-resize", "1x1!", "txt:-"});
    grab.waitForFinished(20000);
    const QString pixel = QString::fromUtf8(grab.readAllStandardOutput());
    const int hash = pixel.lastIndexOf(QLatin1Char('#')); // after the header comment
    if (hash < 0) {
        ADD_FAILURE() << "import: " << pixel.toStdString() << grab.readAllStandardError().toStdString();
        return -1;
    }
    const QString hex = pixel.mid(hash + 1, 6);
    return hex.mid(0, 2).toInt(nullptr, 16) + hex.mid(2, 2).toInt(nullptr, 16) + hex.mid(4, 2).toInt(nullptr, 16);
}

// ---- The world around the application. ----

// Serves the repository's models/ folder where the shipped file lists point, slowly enough
// for the card's download to be watched, and logs every request with the process that made
// it. The port is the same for every desktop session on the machine: while another session's
// server holds it, this one waits, and requests that another session's application sends
// here are not this application's.
class ModelServer {
public:
    ModelServer()
    {
        QFile::link(sourcePath(QStringLiteral("models")), m_root.filePath(QStringLiteral("models")));
        const bool serving = waitFor([&] {
            m_process.start(QStringLiteral("python3"),
                {sourcePath(QStringLiteral("tests/support/model_server.py")), QString::number(modelPort), "--directory",
                    m_root.path(), "--bytes-per-second", QString::number(4 << 20), "--log", log()});
            // It says so once the port is bound; a taken port ends it instead.
            while (m_process.waitForReadyRead(30000))
                if (m_process.readAllStandardOutput().contains("serving"))
                    return true;
            m_process.waitForFinished();
            QTest::qWait(1000);
            return false;
        }, 120000);
        EXPECT_TRUE(serving) << "port " << modelPort << " stayed taken";
    }
    ~ModelServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString log() const { return m_root.filePath(QStringLiteral("requests.log")); }
    // Requests of this process, or of one the server could not name.
    int requests(qint64 pid) const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        const QString own = QStringLiteral(" from %1 ").arg(pid);
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            count += line.contains(own) || line.endsWith(QStringLiteral(" from ?")) ? 1 : 0;
        return count;
    }
    QString requestLog() const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_root;
    QProcess m_process;
};

QString speak(const QString& sentence, const QDir& folder)
{
    const QString raw = folder.filePath(QStringLiteral("raw.wav"));
    const QString wav = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("espeak-ng"), {"-v", "ru", "-w", raw, sentence}), 0);
    EXPECT_EQ(QProcess::execute(QStringLiteral("sox"), {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
    return wav;
}

// A held-out sentence (never heard in training) that the installed development model
// recognises exactly from the same speech with any silence around it, so the test asserts
// the road, not the model's accuracy.
std::pair<QString, QString> recognisableSentence(const QString& modelFolder, const QDir& scratch)
{
    QFile file(sourcePath(QStringLiteral("tools/dev_gigaam_heldout.txt")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    GigaAMEngine engine(modelFolder);
    for (QString sentence : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        sentence = sentence.trimmed();
        const QString wav = speak(sentence, scratch);
        const std::vector<float> speech = AudioFileReader(wav).read();
        bool robust = true;
        for (int lead : {0, 1600, 4800, 9600}) {
            std::vector<float> recording(lead, 0.0f);
            recording.insert(recording.end(), speech.begin(), speech.end());
            recording.resize(recording.size() + 8000, 0.0f);
            robust = robust && engine.transcribe(recording) == sentence;
        }
        if (robust)
            return {sentence, wav};
    }
    ADD_FAILURE() << "the development model recognises none of the held-out sentences";
    return {};
}

// The application in a home of its own that outlives one start.
class Dictaro {
public:
    Dictaro() { QDir().mkpath(m_home.filePath(QStringLiteral("tmp"))); }
    ~Dictaro() { stop(); }

    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_started = QDateTime::currentDateTime().addMSecs(-5);
        m_process.start(qEnvironmentVariable("DICTARO_TEST_BINARY_DIR") + QStringLiteral("/src/dictaro"), QStringList{});
        ASSERT_TRUE(m_process.waitForStarted());
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    bool waitForExit(int ms) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
    qint64 pid() const { return m_process.processId(); }

    QVariant setting(const QString& key) const
    {
        return QSettings(m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini")), QSettings::IniFormat)
            .value(key);
    }
    QString modelFolder() const { return m_home.filePath(QStringLiteral("data/com.korvena.dictaro/GigaAMV3")); }
    QDir recordings() const { return QDir(m_home.filePath(QStringLiteral("tmp/DictaroAudio"))); }
    QStringList recordingFiles() const { return recordings().entryList({"*.wav"}, QDir::Files); }
    // Every successful load writes the marker anew.
    bool modelLoaded() const
    {
        const QFileInfo marker(modelFolder() + QStringLiteral("/installed.json"));
        return marker.exists() && marker.lastModified() > m_started;
    }
    std::map<QString, QDateTime> modelFileTimes() const
    {
        std::map<QString, QDateTime> times;
        const QDir folder(modelFolder());
        for (const QString& name : folder.entryList(QDir::Files))
            if (name != QStringLiteral("installed.json"))
                times[name] = QFileInfo(folder.filePath(name)).lastModified();
        return times;
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QDateTime m_started;
};

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The status the recording panel names for a screen reader ("Слушаю, тихо", "Есть звук",
// "Распознаём", "Скопировано"), found once in the panel's window and then asked directly:
// a walk over the windows takes longer than recognition may.
Object panelStatus(const Windows& ui)
{
    static const QStringList statuses{QStringLiteral("Слушаю, тихо"), QStringLiteral("Есть звук"),
        QStringLiteral("Распознаём"), QStringLiteral("Скопировано")};
    return ui.find(mainTitle, [](const Object& o) {
        return AccessibleControls::roleName(o) != QStringLiteral("label") && statuses.contains(AccessibleControls::name(o));
    });
}

// Dictates `speech` into the field in the given way and says how long the text took from
// the shortcut's release (hold) or second press (toggle).
double dictate(const Windows& ui, DisabledWatch& disabled, FieldWindowClient& field, const QString& speech, bool hold)
{
    field.setText(QString());
    // A user comes to the editor from Dictaro's window, as after reading the guide.
    if (const auto main = titledWindow(qint64(ui.pid()), mainTitle, 300))
        QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", "--sync", main->id});
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    QTest::qWait(300);
    if (hold)
        xdotool({"keydown", "ctrl+alt+space"});
    else
        xdotool({"key", "ctrl+alt+space"});
    // The panel is what the user waits for before speaking.
    EXPECT_TRUE(waitFor([&] { return bool(ui.named(mainTitle, QStringLiteral("Отменить диктовку"), button)); }, 10000))
        << "no recording panel";
    Object status;
    EXPECT_TRUE(waitFor([&] { return bool(status = panelStatus(ui)); }, 5000)) << "the panel shows no status";
    const Object finish = ui.named(mainTitle, QStringLiteral("Завершить запись и распознать"), button);
    EXPECT_TRUE(finish && hasState(finish, ATSPI_STATE_ENABLED)) << "the panel offers no way to finish the recording";
    disabled.clear();
    const auto statusNow = [&] { return status ? AccessibleControls::name(status) : QString(); };
    QProcess player;
    player.start(QStringLiteral("paplay"), {"-d", "vsink", speech});
    EXPECT_TRUE(player.waitForStarted());
    // The bars move while the speech plays: the panel names its level "Есть звук" above 0.
    bool sound = false;
    waitFor([&] {
        sound = sound || statusNow() == QStringLiteral("Есть звук");
        return player.state() == QProcess::NotRunning;
    }, 30000);
    EXPECT_TRUE(sound) << "the panel's level stayed at 0 while the speech played";
    EXPECT_EQ(player.exitCode(), 0);
    QTest::qWait(300);
    const auto released = Clock::now();
    if (hold) {
        xdotool({"keyup", "space"});
        xdotool({"keyup", "ctrl+alt"});
    } else {
        xdotool({"key", "ctrl+alt+space"});
    }
    bool processing = false;
    const bool arrived = waitFor([&] {
        processing = processing || disabled.seen(finish) || statusNow() == QStringLiteral("Распознаём");
        return !field.text().isEmpty();
    }, 30000);
    const double ms = msSince(released);
    EXPECT_TRUE(arrived) << "nothing arrived in the field; the clipboard holds \""
                         << QGuiApplication::clipboard()->text().toStdString() << "\"";
    EXPECT_TRUE(processing || disabled.seen(finish)) << "the panel never showed the processing state";
    return ms;
}

} // namespace

TEST(FirstRunDesktop, ANewUserInstallsTheModelDictatesChangesTheSettingsAndComesBack)
{
    enableAccessibility();
    ModelServer server;
    DisabledWatch disabled;
    QTemporaryDir scratch;
    // The other application is open already, as a user's editor is.
    FieldWindowClient field;
    Dictaro app;
    app.start();
    Windows ui(app.pid());

    // The first-run page: GigaAM chosen, the setup continued.
    ASSERT_TRUE(ui.showing(mainTitle, QStringLiteral("Продолжить настройку"), QString(), 60000))
        << ui.names(mainTitle).join(", ").toStdString();
    ASSERT_TRUE(ui.press(mainTitle, QStringLiteral("GigaAM v3 E2E")));
    ASSERT_TRUE(waitFor([&] { return AccessibleControls::isChecked(ui.named(mainTitle, QStringLiteral("GigaAM v3 E2E"))); }));
    ASSERT_TRUE(ui.press(mainTitle, QStringLiteral("Продолжить настройку")));

    // The setup guide at step 1 sends the user to the models.
    const QString sheet = QStringLiteral("Первая настройка");
    auto guideShows = [&](const QString& name) {
        return waitFor([&] { return bool(ui.named(sheet, name)) || bool(ui.named(mainTitle, name)); }, 10000);
    };
    ASSERT_TRUE(guideShows(QStringLiteral("Первая настройка · шаг 1 из 3"))) << ui.names(sheet).join(", ").toStdString();
    ASSERT_TRUE(ui.press(sheet, QStringLiteral("Открыть модели"), button)
        || ui.press(mainTitle, QStringLiteral("Открыть модели"), button));
    ASSERT_TRUE(ui.showing(settingsTitle, QStringLiteral("Установить модель"), button, 20000))
        << ui.names(settingsTitle).join(", ").toStdString();
    const Object modelsTab = ui.named(settingsTitle, QStringLiteral("Модели"));
    ASSERT_TRUE(modelsTab);
    EXPECT_TRUE(AccessibleControls::isChecked(modelsTab)) << "the settings did not open on «Модели»";
    EXPECT_EQ(server.requests(app.pid()), 0) << "something was fetched before the user asked:\n" << server.requestLog().toStdString();

    // The install, watched on the card.
    QSet<QString> stages;
    QSet<QString> percents;
    QSet<QString> summaries;
    // The card's downloading state is built, hidden, before the press: its bar and percentage
    // are found now and then asked directly, as a walk over the window is slower than the download.
    const Object bar = ui.find(settingsTitle, [](const Object& o) {
        return AccessibleControls::roleName(o) == QStringLiteral("progress bar");
    }, true);
    const Object percent = ui.find(settingsTitle, [](const Object& o) {
        return AccessibleControls::name(o).endsWith(QStringLiteral("% файлов"));
    }, true);
    // "downloaded / total", with the speed and the time left once they are known.
    const QRegularExpression bytesDone(QStringLiteral("^(\\S+ \\S+) / (\\S+ \\S+)"));
    const Object summary = ui.find(settingsTitle, [&](const Object& o) {
        return bytesDone.match(AccessibleControls::name(o)).hasMatch();
    }, true);
    const Object ready = ui.find(settingsTitle, [](const Object& o) {
        return AccessibleControls::name(o) == QStringLiteral("GigaAM v3 готов");
    }, true);
    ASSERT_TRUE(bar && percent && summary && ready) << "the card has no progress or installed state to show";
    const auto installPressed = Clock::now();
    ASSERT_TRUE(ui.press(settingsTitle, QStringLiteral("Установить модель"), button));
    ASSERT_TRUE(waitFor([&] {
        if (hasState(bar, ATSPI_STATE_SHOWING))
            stages.insert(AccessibleControls::name(bar));
        if (hasState(percent, ATSPI_STATE_SHOWING))
            percents.insert(AccessibleControls::name(percent));
        if (hasState(summary, ATSPI_STATE_SHOWING))
            summaries.insert(AccessibleControls::name(summary));
        return hasState(ready, ATSPI_STATE_SHOWING);
    }, 180000)) << "the card never showed the installed model: " << ui.names(settingsTitle).join(", ").toStdString();
    const double installMs = std::chrono::duration<double, std::milli>(Clock::now() - installPressed).count();
    EXPECT_TRUE(stages.contains(QStringLiteral("Скачиваем модель")))
        << "the card never showed its downloading state: " << QStringList(stages.values()).join(", ").toStdString();
    const bool percentPartway = std::any_of(percents.begin(), percents.end(), [](const QString& p) {
        const int value = p.section(QLatin1Char('%'), 0, 0).trimmed().toInt();
        return value > 0 && value < 100;
    });
    const bool bytesPartway = std::any_of(summaries.begin(), summaries.end(), [&](const QString& text) {
        const QRegularExpressionMatch match = bytesDone.match(text);
        return match.captured(1) != match.captured(2) && !match.captured(1).startsWith(QStringLiteral("0 "));
    });
    // The percentage counts bytes, so it moves with them and does not wait for whole files.
    EXPECT_TRUE(percentPartway && bytesPartway) << "no progress between nothing and all was seen: "
        << QStringList(percents.values()).join(", ").toStdString() << "; "
        << QStringList(summaries.values()).join(", ").toStdString();
    EXPECT_GT(server.requests(app.pid()), 0) << server.requestLog().toStdString();
    EXPECT_TRUE(ui.showing(settingsTitle, QStringLiteral("Удалить модель"), button));

    // The guide reaches its last step and shows the practice with the current shortcut.
    ASSERT_TRUE(guideShows(QStringLiteral("Можно начинать"))) << ui.names(sheet).join(", ").toStdString();
    const auto practice = [&](const QString& title) {
        return ui.find(title, [](const Object& o) {
            return AccessibleControls::name(o).startsWith(QStringLiteral("1. Откройте пустой документ"));
        });
    };
    Object practiceText = practice(sheet);
    if (!practiceText)
        practiceText = practice(mainTitle);
    ASSERT_TRUE(practiceText) << ui.names(sheet).join(", ").toStdString();
    EXPECT_TRUE(AccessibleControls::name(practiceText).contains(QStringLiteral("Зажмите Ctrl+Alt+Пробел")))
        << AccessibleControls::name(practiceText).toStdString();
    ASSERT_TRUE(waitFor([&] { return app.modelLoaded(); }, 120000)) << "the installed model was not loaded";
    ui.press(sheet, QStringLiteral("Готово"), button, 2000);

    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()));
    ASSERT_FALSE(sentence.isEmpty());

    // Hold the shortcut in another application's field and speak.
    const double holdMs = dictate(ui, disabled, field, speech, true);
    EXPECT_EQ(field.text().toStdString(), sentence.toStdString());
    // The card's title and its text share the name; the text carries the result as its description.
    const auto lastText = [&] {
        const Object label = ui.find(mainTitle, [](const Object& o) {
            return AccessibleControls::name(o) == QStringLiteral("Последний текст")
                && !AccessibleControls::description(o).isEmpty();
        });
        return label ? AccessibleControls::description(label) : QString();
    };
    ASSERT_TRUE(waitFor([&] { return lastText() == sentence; })) << "the main window's last text: " << lastText().toStdString();
    QGuiApplication::clipboard()->setText(QStringLiteral("что-то другое"));
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("что-то другое"); }));
    ASSERT_TRUE(ui.press(mainTitle, QStringLiteral("Копировать"), button));
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == sentence; }))
        << "«Копировать» left \"" << QGuiApplication::clipboard()->text().toStdString() << "\" on the clipboard";

    // Toggle mode: press once to start, once to stop.
    ASSERT_TRUE(ui.press(settingsTitle, QStringLiteral("Управление")));
    ASSERT_TRUE(ui.press(settingsTitle, QStringLiteral("Переключение")));
    ASSERT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.mode")).toString() == QStringLiteral("Переключение"); }));
    const double toggleMs = dictate(ui, disabled, field, speech, false);
    EXPECT_EQ(field.text().toStdString(), sentence.toStdString());

    // The dark appearance reaches both windows.
    const auto mainWindow = titledWindow(app.pid(), mainTitle, 300);
    const auto settingsWindow = titledWindow(app.pid(), settingsTitle, 300);
    ASSERT_TRUE(mainWindow && settingsWindow);
    const int mainLight = brightness(*mainWindow);
    const int settingsLight = brightness(*settingsWindow);
    ASSERT_TRUE(ui.press(settingsTitle, QStringLiteral("Тёмная")));
    ASSERT_TRUE(waitFor([&] { return app.setting(QStringLiteral("ui.appearance")).toString() == QStringLiteral("Тёмная"); }))
        << app.setting(QStringLiteral("ui.appearance")).toString().toStdString();
    QTest::qWait(500);
    const int mainDark = brightness(*mainWindow);
    const int settingsDark = brightness(*settingsWindow);
    EXPECT_LT(mainDark, mainLight - 150) << "main window " << mainLight << " -> " << mainDark;
    EXPECT_LT(settingsDark, settingsLight - 150) << "settings window " << settingsLight << " -> " << settingsDark;

    // Quit from the tray: no recording left, the settings kept.
    const std::map<QString, QDateTime> installedFiles = app.modelFileTimes();
    ASSERT_TRUE(pressTrayItem(app.pid(), QStringLiteral("Завершить Диктаро"))) << "no «Завершить Диктаро» in the tray menu";
    ASSERT_TRUE(app.waitForExit(15000)) << "quitting from the tray did not end the process";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(app.recordingFiles().isEmpty()) << "a recording was left behind";
    EXPECT_EQ(app.setting(QStringLiteral("local.model")).toString().toStdString(), "gigaam");
    EXPECT_TRUE(app.setting(QStringLiteral("local.selected")).toBool());
    EXPECT_EQ(app.setting(QStringLiteral("local.mode")).toString().toStdString(), "Переключение");
    EXPECT_EQ(app.setting(QStringLiteral("ui.appearance")).toString().toStdString(), "Тёмная");

    // A second start goes straight to the dashboard and loads the installed model, fetching nothing.
    const int unnamedBefore = server.requests(-1);
    app.start();
    Windows again(app.pid());
    ASSERT_TRUE(again.showing(mainTitle, QStringLiteral("Последний текст"), QString(), 60000))
        << again.names(mainTitle).join(", ").toStdString();
    EXPECT_FALSE(again.named(mainTitle, QStringLiteral("Продолжить настройку"))) << "the first-run page came back";
    ASSERT_TRUE(waitFor([&] { return app.modelLoaded(); }, 120000)) << "the installed model was not loaded again";
    EXPECT_EQ(server.requests(app.pid()), unnamedBefore) << "the second start fetched again:\n" << server.requestLog().toStdString();
    EXPECT_EQ(app.modelFileTimes(), installedFiles) << "the model's files were written again";

    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadAverage = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("load average: %s\n", loadAverage.constData());
    std::printf("«Установить модель» to installed: %.0f ms\n", installMs);
    std::printf("shortcut released to text in the field: %.1f ms (hold), %.1f ms (toggle)\n", holdMs, toggleMs);
}
