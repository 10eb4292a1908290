// Dictations into the applications people dictate into: GTK 3 and GTK 4 programs, Firefox
// ESR and Chromium showing a local page, and a Qt window. The real application executable
// with the development model, the real shortcut held with xdotool, speech played into the
// virtual microphone, and the field's text read back over the accessibility bus.
#include <gtest/gtest.h>

#include "Platform/Atspi/AtspiFocus.h"
#include "Platform/X11/X11Desktop.h"
#include "helpers/AccessibleFields.h"
#include "helpers/DictaroProcess.h"
#include "helpers/FieldWindowClient.h"
#include "helpers/FrontWindow.h"
#include "helpers/WaitFor.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;

// A page with the fields a web form has, the line focused as it loads.
const char* const page = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Поля</title></head><body>
<input id="line" aria-label="line">
<textarea id="area" aria-label="area" rows="4"></textarea>
<input id="secret" type="password" aria-label="secret">
<script>document.getElementById("line").focus();</script>
</body></html>
)";

// Another application in its own process, with its own home so nothing of the machine's
// configuration leaks in; killed with the test.
class Application {
public:
    Application(const QString& program, const QStringList& arguments, const QString& home,
        const QStringList& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        for (const QString& pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        EXPECT_TRUE(m_process.waitForStarted()) << program.toStdString();
    }
    ~Application()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint32 pid() const { return static_cast<qint32>(m_process.processId()); }
    // Browsers map their window a while after they start.
    QString window() const
    {
        QString id;
        waitFor(
            [&] {
                id = output(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid())})
                         .section(QLatin1Char('\n'), -1);
                return !id.isEmpty();
            },
            60000);
        return id;
    }

private:
    QProcess m_process;
};

// Waits until the application shows the element that `matches` focused on the bus, and
// answers it. The field a user dictates into has shown focused long before the press.
std::optional<AccessibleFields::Field> focusedField(
    qint32 pid, const std::function<bool(const AccessibleFields::Field&)>& matches, int timeoutMs = 60000)
{
    const std::shared_ptr<AccessibilityFocus> accessibility = std::make_shared<AtspiFocus>();
    X11Desktop desktop([] { return std::nullopt; });
    std::optional<AccessibleFields::Field> found;
    waitFor(
        [&] {
            if (desktop.pid() != pid)
                return false;
            const std::optional<AccessibilityElement> focused = accessibility->focusedElement(pid);
            if (!focused)
                return false;
            AccessibleFields::Field field{*focused, accessibility->role(*focused).value_or(QString()), {}, false};
            for (const AccessibleFields::Field& candidate : AccessibleFields::editable(pid)) {
                if (candidate.element == *focused)
                    field = candidate;
            }
            if (!matches(field))
                return false;
            found = field;
            return true;
        },
        timeoutMs);
    return found;
}

// A program that has just started may take the focus before it learns that anyone listens
// to the accessibility bus, and then never reports it. A user switches to the window they
// dictate into; so does the test, after the window first showed its field.
void switchAwayAndBack(const QString& away, const QString& window)
{
    xdotool({"windowactivate", "--sync", away});
    xdotool({"windowactivate", "--sync", window});
}

// One Dictaro in hold mode with the model installed, and a held-out sentence it recognises.
class IntoApplications : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    std::unique_ptr<Dictaro> app;
    QString sentence;
    QString speech;
    QString pagePath;

    void SetUp() override
    {
        enableAccessibility();
        // Listens to the applications' focus reports from before they start, as Dictaro does.
        std::make_shared<AtspiFocus>();
        app = std::make_unique<Dictaro>(QStringLiteral("Удержание"));
        ASSERT_TRUE(app->waitUntilReady()) << "the installed model was not verified and loaded";
        std::tie(sentence, speech) = recognisableSentence(app->modelFolder(), QDir(scratch.path()), 0);
        ASSERT_FALSE(sentence.isEmpty());
        pagePath = scratch.filePath(QStringLiteral("fields.html"));
        QFile file(pagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(page);
    }

    QString home(const QString& name)
    {
        const QString path = scratch.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    std::unique_ptr<Application> firefox()
    {
        const QString profile = home(QStringLiteral("firefox-profile"));
        // No first-run pages over the test's page and no calls to the network.
        QFile prefs(profile + QStringLiteral("/user.js"));
        EXPECT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write("user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                    "user_pref(\"app.update.auto\", false);\n");
        prefs.close();
        return std::make_unique<Application>(QStringLiteral("firefox-esr"),
            QStringList{"--no-remote", "--new-instance", "--profile", profile, QUrl::fromLocalFile(pagePath).toString()},
            home(QStringLiteral("firefox-home")), QStringList{"GNOME_ACCESSIBILITY=1"});
    }

    std::unique_ptr<Application> chromium()
    {
        return std::make_unique<Application>(QStringLiteral("chromium"),
            QStringList{"--no-sandbox", "--user-data-dir=" + home(QStringLiteral("chromium-profile")),
                "--force-renderer-accessibility", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-gpu",
                QUrl::fromLocalFile(pagePath).toString()},
            home(QStringLiteral("chromium-home")));
    }

    // Holds the shortcut while the speech plays, then releases it; answers the release time.
    Clock::time_point dictate(const std::function<void()>& whileHeld = {})
    {
        insertionsBefore = app->loggedTimes(insertionLine);
        xdotool({"keydown", "ctrl+alt+space"});
        EXPECT_TRUE(waitFor([&] { return app->recordedBytes() > 0; }, 5000)) << "no audio arrived";
        EXPECT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
        if (whileHeld)
            whileHeld();
        QTest::qWait(300);
        const Clock::time_point released = Clock::now();
        xdotool({"keyup", "space"});
        xdotool({"keyup", "ctrl+alt"});
        return released;
    }

    // The dictation has ended: its result is on the clipboard, the paste was tried (after a
    // moment's wait for a field without its focus) and the recording is gone.
    bool waitForResult()
    {
        return waitFor([&] { return QGuiApplication::clipboard()->text() == sentence; }, 20000)
            && waitFor([&] { return app->loggedTimes(insertionLine) > insertionsBefore; }, 5000)
            && waitFor([&] { return app->recordingFiles().isEmpty(); }, 5000);
    }

    const QString insertionLine = QStringLiteral("dictaro.dictation info: insertion: ");
    qsizetype insertionsBefore = 0;

    void clearClipboard() { QGuiApplication::clipboard()->setText(QStringLiteral("до диктовки")); }
};

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One application's field, made ready for a dictation into its end: the text it held
// before and how to read it now.
struct Target {
    QString before;
    std::function<QString()> text;
};

struct Row {
    const char* name;
    std::function<std::optional<Target>()> open;
};

} // namespace

TEST_F(IntoApplications, HoldModeDictationArrivesExactlyInEveryApplication)
{
    FieldWindowClient qtWindow;
    std::unique_ptr<Application> zenity, gtk3, gtk4, fox, chrome;
    std::optional<AccessibleFields::Field> field;
    // Puts the caret at the end of the focused field and reads it back over the bus.
    auto atEnd = [&](std::optional<AccessibleFields::Field> found, bool multiLine) -> std::optional<Target> {
        field = found;
        if (!field)
            return std::nullopt;
        xdotool({"key", multiLine ? "ctrl+End" : "End"});
        const AccessibilityElement element = field->element;
        return Target{AccessibleFields::text(element), [element] { return AccessibleFields::text(element); }};
    };
    auto isEntry = [](const QString& role) {
        return [role](const AccessibleFields::Field& f) { return f.role == role && !f.multiLine; };
    };
    auto named = [](const QString& name) { return [name](const AccessibleFields::Field& f) { return f.name == name; }; };

    const std::vector<Row> rows{
        {"Qt line edit",
            [&]() -> std::optional<Target> {
                bringToFront(qtWindow.window(), qtWindow.pid(), QStringLiteral("text"));
                return Target{qtWindow.text(), [&] { return qtWindow.text(); }};
            }},
        {"GTK 3 entry (zenity)",
            [&] {
                zenity = std::make_unique<Application>(QStringLiteral("zenity"), QStringList{"--entry", "--text=Запись"},
                    home(QStringLiteral("zenity")));
                xdotool({"windowactivate", "--sync", zenity->window()});
                if (!focusedField(zenity->pid(), isEntry(QStringLiteral("text"))))
                    return std::optional<Target>();
                switchAwayAndBack(qtWindow.window(), zenity->window());
                return atEnd(focusedField(zenity->pid(), isEntry(QStringLiteral("text"))), false);
            }},
        {"GTK 3 text view (gtk3-widget-factory)",
            [&]() -> std::optional<Target> {
                zenity.reset(); // one application at a time keeps the desktop quiet
                gtk3 = std::make_unique<Application>(QStringLiteral("gtk3-widget-factory"), QStringList{},
                    home(QStringLiteral("gtk3")));
                xdotool({"windowactivate", "--sync", gtk3->window()});
                if (!focusedField(gtk3->pid(), isEntry(QStringLiteral("text"))))
                    return std::nullopt;
                switchAwayAndBack(qtWindow.window(), gtk3->window());
                for (const AccessibleFields::Field& view : AccessibleFields::editable(gtk3->pid())) {
                    if (view.multiLine && AccessibleFields::grabFocus(view.element)) {
                        if (auto shown = focusedField(
                                gtk3->pid(), [&](const auto& f) { return f.element == view.element; }, 5000))
                            return atEnd(shown, true);
                    }
                }
                return std::nullopt;
            }},
        {"GTK 4 entry (gtk4-widget-factory)",
            [&] {
                gtk3.reset();
                // Drawn with GL on a software rasteriser, the factory's animations keep GTK 4 so busy on
                // a loaded machine that its idle-time joining of the accessibility bus may never run.
                const QString config = home(QStringLiteral("gtk4/config/gtk-4.0"));
                QFile settings(config + QStringLiteral("/settings.ini"));
                EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
                settings.write("[Settings]\ngtk-enable-animations=0\n");
                settings.close();
                gtk4 = std::make_unique<Application>(QStringLiteral("gtk4-widget-factory"), QStringList{},
                    home(QStringLiteral("gtk4")),
                    QStringList{"GSK_RENDERER=cairo", "XDG_CONFIG_HOME=" + home(QStringLiteral("gtk4/config"))});
                xdotool({"windowactivate", "--sync", gtk4->window()});
                if (!focusedField(gtk4->pid(), isEntry(QStringLiteral("text"))))
                    return std::optional<Target>();
                switchAwayAndBack(qtWindow.window(), gtk4->window());
                return atEnd(focusedField(gtk4->pid(), isEntry(QStringLiteral("text"))), false);
            }},
        {"Firefox ESR <input>",
            [&] {
                gtk4.reset(); // its animations keep a processor busy
                fox = firefox();
                xdotool({"windowactivate", "--sync", fox->window()});
                return atEnd(focusedField(fox->pid(), named(QStringLiteral("line"))), false);
            }},
        {"Firefox ESR <textarea>",
            [&] {
                xdotool({"key", "Tab"});
                return atEnd(focusedField(fox->pid(), named(QStringLiteral("area"))), true);
            }},
        {"Chromium <input>",
            [&] {
                fox.reset();
                chrome = chromium();
                xdotool({"windowactivate", "--sync", chrome->window()});
                return atEnd(focusedField(chrome->pid(), named(QStringLiteral("line"))), false);
            }},
        {"Chromium <textarea>",
            [&] {
                xdotool({"key", "Tab"});
                return atEnd(focusedField(chrome->pid(), named(QStringLiteral("area"))), true);
            }},
    };
    std::vector<std::pair<QString, double>> timings;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Target> target = row.open();
        ASSERT_TRUE(target) << "the field never showed focused";
        clearClipboard();
        const QString expected = target->before + sentence;
        const Clock::time_point released = dictate();
        const bool arrived = waitFor([&] { return target->text() == expected; }, 20000);
        const double ms = msSince(released);
        EXPECT_TRUE(arrived) << "the field holds \"" << target->text().toStdString() << "\", the clipboard \""
                             << QGuiApplication::clipboard()->text().toStdString() << "\"";
        EXPECT_TRUE(waitForResult());
        if (arrived)
            timings.emplace_back(QString::fromUtf8(row.name), ms);
    }
    for (const auto& [name, ms] : timings)
        std::printf("release to text in the field, %s: %.0f ms\n", name.toUtf8().constData(), ms);
}

// The rules of the paste in a GTK 3 form (zenity) and a Firefox page: the caret's place is
// kept, a password field gets nothing, and a field that lost the focus during the recording
// gets nothing either. Each time the text is still on the clipboard.
TEST_F(IntoApplications, CaretPasswordAndMovedFocusInGtkAndFirefox)
{
    struct Form {
        const char* name;
        // Started only when its turn comes: a new window takes the focus.
        std::function<std::unique_ptr<Application>()> start;
        std::function<bool(const AccessibleFields::Field&)> first, second, password;
    };
    const std::vector<Form> forms{
        {"GTK 3 form (zenity)",
            [&] {
                return std::make_unique<Application>(QStringLiteral("zenity"),
                    QStringList{"--forms", "--text=Форма", "--add-entry=Первое", "--add-entry=Второе",
                        "--add-password=Пароль"},
                    home(QStringLiteral("zenity-forms")));
            },
            nullptr, nullptr, [](const auto& f) { return f.role == QStringLiteral("password text"); }},
        {"Firefox ESR page", [&] { return firefox(); }, [](const auto& f) { return f.name == QStringLiteral("line"); },
            [](const auto& f) { return f.name == QStringLiteral("area"); },
            [](const auto& f) { return f.name == QStringLiteral("secret"); }},
    };

    FieldWindowClient away;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::unique_ptr<Application> process = form.start();
        const qint32 pid = process->pid();
        xdotool({"windowactivate", "--sync", process->window()});
        const std::optional<AccessibleFields::Field> first = focusedField(pid, [&](const auto& f) {
            return form.first ? form.first(f) : (f.role == QStringLiteral("text"));
        });
        ASSERT_TRUE(first) << "the first field never showed focused";
        switchAwayAndBack(away.window(), process->window());
        ASSERT_TRUE(focusedField(pid, [&](const auto& f) { return f.element == first->element; }));
        std::optional<AccessibleFields::Field> second, password;
        for (const AccessibleFields::Field& f : AccessibleFields::editable(pid)) {
            if (form.password(f))
                password = f;
            else if (form.second ? form.second(f) : (f.role == QStringLiteral("text") && !(f.element == first->element)))
                second = f;
        }
        ASSERT_TRUE(second && password);

        {
            SCOPED_TRACE("the caret in the middle of the text");
            xdotool({"type", "--delay", "20", "alpha omega"});
            xdotool({"key", "Home", "Right", "Right", "Right", "Right", "Right", "Right"});
            // The caret shows where the user left it before the shortcut goes down.
            ASSERT_TRUE(waitFor([&] {
                return AccessibleFields::text(first->element) == QStringLiteral("alpha omega")
                    && AccessibleFields::caret(first->element) == 6;
            })) << AccessibleFields::caret(first->element);
            clearClipboard();
            dictate();
            const QString expected = QStringLiteral("alpha ") + sentence + QStringLiteral("omega");
            EXPECT_TRUE(waitFor([&] { return AccessibleFields::text(first->element) == expected; }, 20000))
                << AccessibleFields::text(first->element).toStdString();
            EXPECT_TRUE(waitForResult());
        }
        {
            SCOPED_TRACE("focus moved to another field while speaking");
            ASSERT_TRUE(AccessibleFields::grabFocus(second->element));
            ASSERT_TRUE(focusedField(
                pid, [&](const auto& f) { return f.element == second->element; }, 10000));
            const QString firstText = AccessibleFields::text(first->element);
            clearClipboard();
            dictate([&] { EXPECT_TRUE(AccessibleFields::grabFocus(first->element)); });
            EXPECT_TRUE(waitForResult()) << "the result was not published";
            QTest::qWait(700);
            EXPECT_EQ(AccessibleFields::text(second->element), QString());
            EXPECT_EQ(AccessibleFields::text(first->element), firstText);
        }
        {
            SCOPED_TRACE("a password field");
            ASSERT_TRUE(AccessibleFields::grabFocus(password->element));
            ASSERT_TRUE(focusedField(
                pid, [&](const auto& f) { return f.element == password->element; }, 10000));
            clearClipboard();
            dictate();
            EXPECT_TRUE(waitForResult()) << "the result is not on the clipboard";
            QTest::qWait(700);
            // A password field shows one hidden character for each one it holds.
            EXPECT_EQ(AccessibleFields::text(password->element).size(), 0);
        }
    }
}
