// A newcomer's first run, as the user walks it: the real executable on a fresh configuration
// and data folder, the development models served over loopback, and only what a user has at
// hand — the windows' controls pressed over the accessibility bus, the tray menu, the keyboard
// and speech into the microphone.
#include <gtest/gtest.h>

#include "helpers/AccessibleControls.h"
#include "helpers/AtspiTree.h"
#include "helpers/DesktopWindows.h"
#include "helpers/DictaroProcess.h"
#include "helpers/FieldWindowClient.h"
#include "helpers/FrontWindow.h"
#include "helpers/WaitFor.h"

#include <atspi/atspi.h>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

using Object = AccessibleControls::Object;

const QString button = QStringLiteral("push button");
const QString mainTitle = QStringLiteral("Диктаро");
const QString settingsTitle = QStringLiteral("Настройки — Диктаро");
const QString sheetTitle = QStringLiteral("Первая настройка");

bool hasState(const Object& object, AtspiStateType state)
{
    return object && atspi_tree::hasState(object.get(), state);
}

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
        atspi_tree::init();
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

// The mean colour of a window's pixels, as "#rrggbb" components summed into a brightness 0…765.
int brightness(const XWindow& window)
{
    run(QStringLiteral("xdotool"), {"windowactivate", "--sync", window.id});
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

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The status the recording panel names for a screen reader ("Слушаю, тихо", "Есть звук",
// "Распознаём", "Скопировано"), found once in the panel's window and then asked directly:
// a walk over the windows takes longer than recognition may.
Object panelStatus(const AccessibleControls& mainUi)
{
    static const QStringList statuses{QStringLiteral("Слушаю, тихо"), QStringLiteral("Есть звук"),
        QStringLiteral("Распознаём"), QStringLiteral("Скопировано")};
    return mainUi.findMatching([](const Object& o) {
        return AccessibleControls::roleName(o) != QStringLiteral("label") && statuses.contains(AccessibleControls::name(o));
    });
}

// Dictates `speech` into the field in the given way and says how long the text took from
// the shortcut's release (hold) or second press (toggle).
double dictate(qint64 pid, const AccessibleControls& mainUi, DisabledWatch& disabled, FieldWindowClient& field, const QString& speech, bool hold)
{
    field.setText(QString());
    // A user comes to the editor from Dictaro's window, as after reading the guide.
    if (const auto main = titledWindow(pid, mainTitle))
        QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", "--sync", main->id});
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    QTest::qWait(300);
    if (hold)
        xdotool({"keydown", "ctrl+alt+space"});
    else
        xdotool({"key", "ctrl+alt+space"});
    // The panel is what the user waits for before speaking.
    EXPECT_TRUE(waitFor([&] { return bool(mainUi.find(QStringLiteral("Отменить диктовку"), button)); }, 10000))
        << "no recording panel";
    Object status;
    EXPECT_TRUE(waitFor([&] { return bool(status = panelStatus(mainUi)); }, 5000)) << "the panel shows no status";
    const Object finish = mainUi.find(QStringLiteral("Завершить запись и распознать"), button);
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
    },
        30000);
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
    },
        30000);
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
    ModelServer server(4 << 20);
    DisabledWatch disabled;
    QTemporaryDir scratch;
    // The other application is open already, as a user's editor is.
    FieldWindowClient field;
    Dictaro app;
    app.start();
    AccessibleControls mainUi(app.pid(), mainTitle);
    AccessibleControls settingsUi(app.pid(), settingsTitle);
    AccessibleControls guideUi(app.pid(), sheetTitle);

    // The first-run page: GigaAM chosen, the setup continued.
    ASSERT_TRUE(mainUi.waitShowing(QStringLiteral("Продолжить настройку"), QString(), 60000))
        << mainUi.showingNames().join(", ").toStdString();
    ASSERT_TRUE(mainUi.press(QStringLiteral("GigaAM v3 E2E")));
    ASSERT_TRUE(waitFor([&] { return AccessibleControls::isChecked(mainUi.find(QStringLiteral("GigaAM v3 E2E"))); }));
    ASSERT_TRUE(mainUi.press(QStringLiteral("Продолжить настройку")));

    // The setup guide at step 1 sends the user to the models.
    auto guideShows = [&](const QString& name) {
        return waitFor([&] { return bool(guideUi.find(name)) || bool(mainUi.find(name)); }, 10000);
    };
    ASSERT_TRUE(guideShows(QStringLiteral("Первая настройка · шаг 1 из 3"))) << guideUi.showingNames().join(", ").toStdString();
    ASSERT_TRUE(guideUi.press(QStringLiteral("Открыть модели"), button)
        || mainUi.press(QStringLiteral("Открыть модели"), button));
    ASSERT_TRUE(settingsUi.waitShowing(QStringLiteral("Установить модель"), button, 20000))
        << settingsUi.showingNames().join(", ").toStdString();
    const Object modelsTab = settingsUi.find(QStringLiteral("Модели"));
    ASSERT_TRUE(modelsTab);
    EXPECT_TRUE(AccessibleControls::isChecked(modelsTab)) << "the settings did not open on «Модели»";
    EXPECT_EQ(server.requests(app.pid()), 0) << "something was fetched before the user asked:\n"
                                             << server.requestLog().toStdString();

    // The install, watched on the card.
    QSet<QString> stages;
    QSet<QString> percents;
    QSet<QString> summaries;
    // The card's downloading state is built, hidden, before the press: its bar and percentage
    // are found now and then asked directly, as a walk over the window is slower than the download.
    const Object bar = settingsUi.findAnywhere([](const Object& o) {
        return AccessibleControls::roleName(o) == QStringLiteral("progress bar");
    });
    const Object percent = settingsUi.findAnywhere([](const Object& o) {
        return AccessibleControls::name(o).endsWith(QStringLiteral("% файлов"));
    });
    // "downloaded / total", with the speed and the time left once they are known.
    const QRegularExpression bytesDone(QStringLiteral("^(\\S+ \\S+) / (\\S+ \\S+)"));
    const Object summary = settingsUi.findAnywhere([&](const Object& o) {
        return bytesDone.match(AccessibleControls::name(o)).hasMatch();
    });
    const Object ready = settingsUi.findAnywhere([](const Object& o) {
        return AccessibleControls::name(o) == QStringLiteral("GigaAM v3 готов");
    });
    ASSERT_TRUE(bar && percent && summary && ready) << "the card has no progress or installed state to show";
    const auto installPressed = Clock::now();
    ASSERT_TRUE(settingsUi.press(QStringLiteral("Установить модель"), button));
    ASSERT_TRUE(waitFor([&] {
        if (hasState(bar, ATSPI_STATE_SHOWING))
            stages.insert(AccessibleControls::name(bar));
        if (hasState(percent, ATSPI_STATE_SHOWING))
            percents.insert(AccessibleControls::name(percent));
        if (hasState(summary, ATSPI_STATE_SHOWING))
            summaries.insert(AccessibleControls::name(summary));
        return hasState(ready, ATSPI_STATE_SHOWING);
    },
        180000))
        << "the card never showed the installed model: " << settingsUi.showingNames().join(", ").toStdString();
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
    EXPECT_TRUE(settingsUi.waitShowing(QStringLiteral("Удалить модель"), button));

    // The guide reaches its last step and shows the practice with the current shortcut.
    ASSERT_TRUE(guideShows(QStringLiteral("Можно начинать"))) << guideUi.showingNames().join(", ").toStdString();
    const auto practice = [&](const AccessibleControls& window) {
        return window.findMatching([](const Object& o) {
            return AccessibleControls::name(o).startsWith(QStringLiteral("1. Откройте пустой документ"));
        });
    };
    Object practiceText = practice(guideUi);
    if (!practiceText)
        practiceText = practice(mainUi);
    ASSERT_TRUE(practiceText) << guideUi.showingNames().join(", ").toStdString();
    EXPECT_TRUE(AccessibleControls::name(practiceText).contains(QStringLiteral("Зажмите Ctrl+Alt+Пробел")))
        << AccessibleControls::name(practiceText).toStdString();
    ASSERT_TRUE(waitFor([&] { return app.modelLoaded(); }, 120000)) << "the installed model was not loaded";
    guideUi.press(QStringLiteral("Готово"), button, 2000);

    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 0);
    ASSERT_FALSE(sentence.isEmpty());

    // Hold the shortcut in another application's field and speak.
    const double holdMs = dictate(app.pid(), mainUi, disabled, field, speech, true);
    EXPECT_EQ(field.text().toStdString(), sentence.toStdString());
    // The card's title and its text share the name; the text carries the result as its description.
    const auto lastText = [&] {
        const Object label = mainUi.findMatching([](const Object& o) {
            return AccessibleControls::name(o) == QStringLiteral("Последний текст")
                && !AccessibleControls::description(o).isEmpty();
        });
        return label ? AccessibleControls::description(label) : QString();
    };
    ASSERT_TRUE(waitFor([&] { return lastText() == sentence; })) << "the main window's last text: " << lastText().toStdString();
    QGuiApplication::clipboard()->setText(QStringLiteral("что-то другое"));
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("что-то другое"); }));
    ASSERT_TRUE(mainUi.press(QStringLiteral("Копировать"), button));
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == sentence; }))
        << "«Копировать» left \"" << QGuiApplication::clipboard()->text().toStdString() << "\" on the clipboard";

    // The footer's model menu and the recording clock are read out by what they are, with their
    // values as descriptions.
    const Object modelMenu = mainUi.find(QStringLiteral("Модель"));
    ASSERT_TRUE(modelMenu) << mainUi.showingNames().join(", ").toStdString();
    EXPECT_EQ(AccessibleControls::description(modelMenu).toStdString(), "GigaAM v3");
    const Object clock = mainUi.findAnywhere([](const Object& o) { return AccessibleControls::name(o) == QStringLiteral("Время записи"); });
    ASSERT_TRUE(clock);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(AccessibleControls::description(clock)).hasMatch())
        << AccessibleControls::description(clock).toStdString();

    // Toggle mode: press once to start, once to stop.
    ASSERT_TRUE(settingsUi.press(QStringLiteral("Управление")));
    ASSERT_TRUE(settingsUi.press(QStringLiteral("Переключение")));
    ASSERT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.mode")).toString() == QStringLiteral("Переключение"); }));
    const double toggleMs = dictate(app.pid(), mainUi, disabled, field, speech, false);
    EXPECT_EQ(field.text().toStdString(), sentence.toStdString());

    // The dark appearance reaches both windows.
    const auto mainWindow = titledWindow(app.pid(), mainTitle);
    const auto settingsWindow = titledWindow(app.pid(), settingsTitle);
    ASSERT_TRUE(mainWindow && settingsWindow);
    const int mainLight = brightness(*mainWindow);
    const int settingsLight = brightness(*settingsWindow);
    ASSERT_TRUE(settingsUi.press(QStringLiteral("Тёмная")));
    ASSERT_TRUE(waitFor([&] { return app.setting(QStringLiteral("ui.appearance")).toString() == QStringLiteral("Тёмная"); }))
        << app.setting(QStringLiteral("ui.appearance")).toString().toStdString();
    QTest::qWait(500);
    const int mainDark = brightness(*mainWindow);
    const int settingsDark = brightness(*settingsWindow);
    EXPECT_LT(mainDark, mainLight - 150) << "main window " << mainLight << " -> " << mainDark;
    EXPECT_LT(settingsDark, settingsLight - 150) << "settings window " << settingsLight << " -> " << settingsDark;

    // Quit from the tray: no recording left, the settings kept.
    const std::map<QString, QDateTime> installedFiles = app.modelFileTimes();
    const std::vector<MenuItem> trayItems = openTrayMenuItems(app.pid());
    const MenuItem* quit = item(trayItems, QStringLiteral("Завершить Диктаро"));
    ASSERT_TRUE(quit && quit->enabled) << "no «Завершить Диктаро» in the tray menu";
    ASSERT_TRUE(atspi_tree::press(quit->object));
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
    AccessibleControls again(app.pid(), mainTitle);
    ASSERT_TRUE(again.waitShowing(QStringLiteral("Последний текст"), QString(), 60000))
        << again.showingNames().join(", ").toStdString();
    EXPECT_FALSE(again.find(QStringLiteral("Продолжить настройку"))) << "the first-run page came back";
    ASSERT_TRUE(waitFor([&] { return app.modelLoaded(); }, 120000)) << "the installed model was not loaded again";
    EXPECT_EQ(server.requests(app.pid()), unnamedBefore) << "the second start fetched again:\n"
                                                         << server.requestLog().toStdString();
    EXPECT_EQ(app.modelFileTimes(), installedFiles) << "the model's files were written again";

    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadAverage = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("load average: %s\n", loadAverage.constData());
    std::printf("«Установить модель» to installed: %.0f ms\n", installMs);
    std::printf("shortcut released to text in the field: %.1f ms (hold), %.1f ms (toggle)\n", holdMs, toggleMs);
}
