// The settings window as a user works it, through the accessibility bus alone: a fresh
// configuration, GigaAM chosen and installed from the loopback model server, removed through
// the alert, a dictionary rule added and then applied to a real dictation.
#include <gtest/gtest.h>

#include "Services/AudioFileReader.h"
#include "Services/DictionaryRule.h"
#include "Services/GigaAMEngine.h"
#include "support/FieldWindowClient.h"
#include "support/FrontWindow.h"
#include "support/WaitFor.h"

#include <atspi/atspi.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QClipboard>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <functional>
#include <memory>

namespace {

constexpr int modelPort = 47615; // the address the shipped file lists name

QString sourcePath(const QString& relative)
{
    return QStringLiteral(DICTARO_SOURCE_DIR "/") + relative;
}

int run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments);
}

// ---- The accessibility bus, as a screen reader uses it. ----

using Object = std::shared_ptr<AtspiAccessible>;

Object wrap(AtspiAccessible* object)
{
    return Object(object, [](AtspiAccessible* o) {
        if (o)
            g_object_unref(o);
    });
}

QString take(gchar* text)
{
    const QString value = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return value;
}

QString nameOf(const Object& o)
{
    return take(atspi_accessible_get_name(o.get(), nullptr));
}

QString descriptionOf(const Object& o)
{
    return take(atspi_accessible_get_description(o.get(), nullptr));
}

QString roleOf(const Object& o)
{
    return take(atspi_accessible_get_role_name(o.get(), nullptr));
}

bool hasState(const Object& o, AtspiStateType state)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(o.get());
    const bool result = set && atspi_state_set_contains(set, state);
    if (set)
        g_object_unref(set);
    return result;
}

bool actionable(const Object& o)
{
    AtspiAction* action = atspi_accessible_get_action_iface(o.get());
    const bool result = action && atspi_action_get_n_actions(action, nullptr) > 0;
    if (action)
        g_object_unref(action);
    return result;
}

// The application's windows and every control under them.
class Controls {
public:
    explicit Controls(qint64 pid)
        : m_pid(pid)
    {
        atspi_init();
    }

    void visit(const Object& o, const std::function<bool(const Object&)>& found, int depth = 0) const
    {
        if (!o || depth > 40 || m_stop)
            return;
        if (found(o)) {
            m_stop = true;
            return;
        }
        const int count = atspi_accessible_get_child_count(o.get(), nullptr);
        for (int i = 0; i < count && !m_stop; ++i)
            visit(wrap(atspi_accessible_get_child_at_index(o.get(), i, nullptr)), found, depth + 1);
    }

    Object find(const std::function<bool(const Object&)>& match) const
    {
        Object result;
        m_stop = false;
        const Object desktop = wrap(atspi_get_desktop(0));
        const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (int i = 0; i < apps && !result; ++i) {
            const Object app = wrap(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
            if (!app || atspi_accessible_get_process_id(app.get(), nullptr) != guint(m_pid))
                continue;
            visit(app, [&](const Object& o) {
                if (!hasState(o, ATSPI_STATE_SHOWING) || !match(o))
                    return false;
                result = o;
                return true;
            });
        }
        return result;
    }

    // A control that acts (button, switch, segment) with this accessible name.
    Object control(const QString& name) const
    {
        return find([&](const Object& o) { return nameOf(o) == name && actionable(o); });
    }
    Object named(const QString& name, const QString& role) const
    {
        return find([&](const Object& o) { return nameOf(o) == name && roleOf(o) == role; });
    }
    bool showing(const QString& name) const
    {
        return bool(find([&](const Object& o) { return nameOf(o) == name; }));
    }

    bool press(const QString& name, int timeoutMs = 10000) const
    {
        Object target;
        if (!waitFor([&] { return bool(target = control(name)); }, timeoutMs))
            return false;
        AtspiAction* action = atspi_accessible_get_action_iface(target.get());
        const bool done = atspi_action_do_action(action, 0, nullptr);
        g_object_unref(action);
        return done;
    }

    bool type(const QString& field, const QString& text) const
    {
        Object target;
        if (!waitFor([&] { return bool(target = find([&](const Object& o) {
                AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(o.get());
                if (editable)
                    g_object_unref(editable);
                return nameOf(o) == field && editable;
            })); }))
            return false;
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(target.get());
        const bool done = atspi_editable_text_set_text_contents(editable, text.toUtf8().constData(), nullptr);
        g_object_unref(editable);
        return done;
    }

private:
    qint64 m_pid;
    mutable bool m_stop = false;
};

// ---- The world around the window. ----

// Serves the repository's models/ folder, and only that, where the file lists point.
class ModelServer {
public:
    ModelServer()
    {
        QFile::link(sourcePath(QStringLiteral("models")), m_root.filePath(QStringLiteral("models")));
        // About three seconds for the development model, so the card's download state is seen.
        m_process.start(QStringLiteral("python3"),
            {sourcePath(QStringLiteral("tests/support/model_server.py")), QString::number(modelPort), "--directory",
                m_root.path(), "--bytes-per-second", QString::number(4 << 20)});
        m_process.waitForStarted();
        QTest::qWait(500);
    }
    ~ModelServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QTemporaryDir m_root;
    QProcess m_process;
};

// The settings window of a fresh configuration, in its own process.
class SettingsApp {
public:
    SettingsApp()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(qEnvironmentVariable("DICTARO_TEST_BINARY_DIR") + QStringLiteral("/tests/dictaro-test-settings"),
            QStringList{});
        EXPECT_TRUE(m_process.waitForStarted());
    }
    ~SettingsApp()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    qint64 pid() const { return m_process.processId(); }
    QString modelFolder() const { return m_home.filePath(QStringLiteral("data/com.korvena.dictaro/GigaAMV3")); }
    bool markerExists() const { return QFileInfo::exists(modelFolder() + QStringLiteral("/installed.json")); }
    QVariant setting(const QString& key) const
    {
        QSettings settings(m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini")), QSettings::IniFormat);
        return settings.value(key);
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

// Speech from espeak-ng's default Russian voice at 16 kHz mono, as the microphone hears it.
QString speak(const QString& sentence, const QDir& folder)
{
    const QString raw = folder.filePath(QStringLiteral("raw.wav"));
    const QString wav = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    EXPECT_EQ(run(QStringLiteral("espeak-ng"), {"-v", "ru", "-w", raw, sentence}), 0);
    EXPECT_EQ(run(QStringLiteral("sox"), {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
    return wav;
}

// A held-out sentence that the installed development model recognises exactly from the same
// speech with some silence around it, so the test asserts the road, not the model's accuracy.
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
        for (int lead : {0, 4800, 9600}) {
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

void enableAccessibility()
{
    run(QStringLiteral("dbus-send"), {"--session", "--type=method_call", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                         "string:IsEnabled", "variant:boolean:true"});
}

// Installs the selected model through the card and watches it pass through its states.
void installThroughTheCard(const Controls& window, const SettingsApp& app)
{
    ASSERT_TRUE(window.press(QStringLiteral("Установить модель")));
    bool sawProgress = false;
    ASSERT_TRUE(waitFor([&] {
        sawProgress = sawProgress || bool(window.find([](const Object& o) { return roleOf(o) == "progress bar"; }));
        return window.showing(QStringLiteral("GigaAM v3 готов"));
    }, 120000)) << "the card never showed the installed model";
    EXPECT_TRUE(sawProgress) << "the card never showed its downloading state";
    EXPECT_TRUE(app.markerExists());
    EXPECT_TRUE(bool(window.control(QStringLiteral("Удалить модель"))));
}

} // namespace

TEST(SettingsWindow, ModelInstalledAndRemovedThroughTheWindowAndARuleReachesTheNextDictation)
{
    enableAccessibility();
    ModelServer server;
    QTemporaryDir scratch;
    SettingsApp app;
    Controls window(app.pid());

    // A fresh configuration opens on the models tab with Parakeet selected and nothing on disk.
    ASSERT_TRUE(waitFor([&] { return bool(window.control(QStringLiteral("GigaAM v3 E2E"))); }, 30000))
        << "the settings window never showed on the accessibility bus";
    EXPECT_TRUE(descriptionOf(window.control(QStringLiteral("GigaAM v3 E2E"))).endsWith("Не скачана"));
    ASSERT_TRUE(window.press(QStringLiteral("GigaAM v3 E2E")));
    ASSERT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.model")).toString() == "gigaam"; }));

    installThroughTheCard(window, app);
    EXPECT_TRUE(descriptionOf(window.control(QStringLiteral("GigaAM v3 E2E"))).endsWith("На компьютере"));

    // "Отмена" keeps the model.
    ASSERT_TRUE(window.press(QStringLiteral("Удалить модель")));
    ASSERT_TRUE(waitFor([&] { return window.showing(QStringLiteral("Удалить локальную модель?")); }));
    ASSERT_TRUE(window.press(QStringLiteral("Отмена")));
    ASSERT_TRUE(waitFor([&] { return !window.showing(QStringLiteral("Удалить локальную модель?")); }));
    QTest::qWait(500);
    EXPECT_TRUE(app.markerExists());
    EXPECT_TRUE(window.showing(QStringLiteral("GigaAM v3 готов")));

    // "Удалить" removes it, and the row says so.
    ASSERT_TRUE(window.press(QStringLiteral("Удалить модель")));
    ASSERT_TRUE(waitFor([&] { return window.showing(QStringLiteral("Удалить локальную модель?")); }));
    ASSERT_TRUE(window.press(QStringLiteral("Удалить")));
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(app.modelFolder()); }, 20000)) << "the folder stayed";
    ASSERT_TRUE(waitFor([&] {
        const Object row = window.control(QStringLiteral("GigaAM v3 E2E"));
        return row && descriptionOf(row).endsWith("Не скачана");
    }));
    EXPECT_TRUE(bool(window.control(QStringLiteral("Установить модель"))));

    // Installed again for the dictation; meanwhile a sentence the model gets right.
    installThroughTheCard(window, app);
    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()));
    ASSERT_FALSE(sentence.isEmpty());
    const QString heard = sentence.section(QLatin1Char(' '), 0, 0);
    const QString written = QStringLiteral("«") + heard.toUpper() + QStringLiteral("»");

    ASSERT_TRUE(window.press(QStringLiteral("Словарь")));
    ASSERT_TRUE(window.type(QStringLiteral("Модель пишет"), heard));
    ASSERT_TRUE(window.type(QStringLiteral("Заменять на"), written));
    ASSERT_TRUE(window.press(QStringLiteral("Добавить")));
    ASSERT_TRUE(waitFor([&] { return bool(window.control(QStringLiteral("Применять: ") + heard)); }))
        << "the rule's row never showed";
    EXPECT_TRUE(bool(window.control(QStringLiteral("Удалить правило: ") + heard)));
    const auto stored = DictionaryRule::decodeList(app.setting(QStringLiteral("local.dictionary")).toByteArray());
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->first().heard.toStdString(), heard.toStdString());
    EXPECT_EQ(stored->first().written.toStdString(), written.toStdString());
    EXPECT_TRUE(stored->first().enabled);

    // The next dictation carries the rewrite into another application's field.
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    ASSERT_EQ(run(QStringLiteral("xdotool"), {"keydown", "ctrl+alt+space"}), 0);
    QTest::qWait(400);
    ASSERT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    QTest::qWait(300);
    run(QStringLiteral("xdotool"), {"keyup", "space"});
    run(QStringLiteral("xdotool"), {"keyup", "ctrl+alt"});
    QString expected = sentence;
    expected.replace(0, heard.size(), written);
    // The published text carries the rule; whether it is also pasted is the insertion's
    // business, tested end to end on its own.
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == expected || !field.text().isEmpty(); }, 30000))
        << "nothing was published; the clipboard holds \"" << QGuiApplication::clipboard()->text().toStdString() << "\"";
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected.toStdString());
    if (!field.text().isEmpty())
        EXPECT_EQ(field.text().toStdString(), expected.toStdString());
}
