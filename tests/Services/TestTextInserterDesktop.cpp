// The inserter against real applications on the private desktop: a Qt window with text
// fields (tests/tools/FieldWindow.cpp, its own process) and GTK entries shown by zenity,
// reached over the real X server, AT-SPI bus and XTest.
#include <gtest/gtest.h>

#include "App/LiveDesktop.h"
#include "Platform/Accessibility.h"
#include "Platform/AccessibilityFocus.h"
#include "Platform/Pasteboard.h"
#include "Platform/X11/X11Desktop.h"
#include "Platform/X11/X11Shortcuts.h"
#include "Services/TextInserter.h"
#include "helpers/AccessibleFields.h"
#include "helpers/FieldWindowClient.h"
#include "helpers/FrontWindow.h"
#include "helpers/Programs.h"
#include "helpers/WaitFor.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPoint>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <functional>
#include <unistd.h>

namespace {

constexpr uint32_t spaceKey = 0x20; // the X keysyms of the space bar and of v
constexpr uint32_t latinV = 0x76;
const KeyboardShortcut dictation{spaceKey, ModifierFlag::control | ModifierFlag::option};
const QString qtRole = QStringLiteral("text");

int keyboardGroup(std::optional<int> lock = std::nullopt)
{
    return output(binaryPath(QStringLiteral("tests/dictaro-test-keyboard-group")),
        lock ? QStringList{QString::number(*lock)} : QStringList{})
        .toInt();
}

// Whether another client holds the keyboard, with no shortcut to excuse it.
bool keyboardTaken()
{
    return X11Desktop([] { return std::nullopt; }).isEnabled();
}

// The field window, with the keyboard grab a password prompt would take.
class FieldWindow : public FieldWindowClient {
public:
    // The window's X requests may leave its connection after it answered: wait for the
    // server to show the change.
    void grabKeyboard()
    {
        request(QStringLiteral("grab"));
        EXPECT_TRUE(waitFor([] { return keyboardTaken(); }));
    }
    void releaseKeyboard()
    {
        request(QStringLiteral("ungrab"));
        EXPECT_TRUE(waitFor([] { return !keyboardTaken(); }));
    }
};

class TextInserterDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The session's accessibility bus starts switched off, as on a fresh desktop.
        ASSERT_TRUE(Accessibility::isTrustedWithPrompt());
    }

    void TearDown() override { run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}); }

    std::optional<KeyboardShortcut> shortcut = dictation;
    TextInserter inserter{LiveDesktop::inserterPlatform([this] { return shortcut; })};
    std::shared_ptr<AccessibilityFocus> accessibility = LiveDesktop::accessibilityFocus();
    X11Desktop desktop{[this] { return shortcut; }};

    void activate(const QString& window, qint32 pid, const QString& role) { bringToFront(window, pid, role); }

    void prepare(FieldWindow& field, const QString& text = QStringLiteral("ab"), int caret = 1)
    {
        field.releaseKeyboard();
        field.focus(QStringLiteral("field"));
        field.setText(text);
        field.caret(caret);
        activate(field.window(), field.pid(), qtRole);
    }

    // A refused paste must not land later either.
    void expectUntouched(FieldWindow& field, const QString& text)
    {
        QTest::qWait(300);
        EXPECT_EQ(field.text(), text);
    }
};

TEST_F(TextInserterDesktop, PastesIntoTheFieldThatHadTheFocus)
{
    FieldWindow field;
    prepare(field);
    inserter.capture();
    ASSERT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral("Привет, мир")));
    EXPECT_FALSE(inserter.hasTarget());
    EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("aПривет, мирb"); })) << field.text().toStdString();
    EXPECT_EQ(Pasteboard::general()->string(), QStringLiteral("Привет, мир"));
}

TEST_F(TextInserterDesktop, PasteReplacesTheSelectionThatWasCaptured)
{
    FieldWindow field;
    prepare(field, QStringLiteral("один два"), 0);
    field.select(5, 3);
    inserter.capture();
    ASSERT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral("три")));
    EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("один три"); })) << field.text().toStdString();
}

struct Disturbance {
    const char* name;
    std::function<void(FieldWindow& field, FieldWindow& other)> act;
};

TEST_F(TextInserterDesktop, AnythingThatMovesTheFocusRefusesThePaste)
{
    const std::vector<Disturbance> disturbances{
        {"a click elsewhere in the window",
            [](FieldWindow& field, FieldWindow&) {
                const QPoint label = field.centreOf(QStringLiteral("label"));
                xdotool({QStringLiteral("mousemove"), QString::number(label.x()), QString::number(label.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
            }},
        {"a key press", [](FieldWindow&, FieldWindow&) { xdotool({QStringLiteral("key"), QStringLiteral("F5")}); }},
        {"the shortcut's key with Shift added",
            [](FieldWindow&, FieldWindow&) { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+space")}); }},
        {"another application activated and left again",
            [this](FieldWindow& field, FieldWindow& other) {
                activate(other.window(), other.pid(), qtRole);
                activate(field.window(), field.pid(), qtRole);
            }},
        {"the caret moved", [](FieldWindow& field, FieldWindow&) { field.caret(0); }},
        {"the selection changed", [](FieldWindow& field, FieldWindow&) { field.select(0, 1); }},
        {"another program took the keyboard", [](FieldWindow& field, FieldWindow&) { field.grabKeyboard(); }},
    };
    FieldWindow field;
    FieldWindow other;
    for (const Disturbance& disturbance : disturbances) {
        SCOPED_TRACE(disturbance.name);
        prepare(field);
        Pasteboard::general()->setString(QStringLiteral("раньше"));
        inserter.capture();
        ASSERT_TRUE(inserter.hasTarget());
        disturbance.act(field, other);
        EXPECT_FALSE(inserter.insert(QStringLiteral("новое")));
        EXPECT_FALSE(inserter.hasTarget());
        EXPECT_EQ(Pasteboard::general()->string(), QStringLiteral("раньше"));
        expectUntouched(field, QStringLiteral("ab"));
    }
    field.releaseKeyboard();
}

TEST_F(TextInserterDesktop, HoldingTheDictationShortcutKeepsTheCapture)
{
    FieldWindow field;
    prepare(field);
    inserter.capture();
    ASSERT_TRUE(inserter.hasTarget());
    // Long enough for the server's auto-repeat to send the key again and again.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+space")});
    QTest::qWait(900);
    xdotool({QStringLiteral("keyup"), QStringLiteral("space"), QStringLiteral("alt"), QStringLiteral("ctrl")});
    QTest::qWait(100);
    EXPECT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral("да")));
    EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("aдаb"); })) << field.text().toStdString();
}

TEST_F(TextInserterDesktop, ClickOnOurOwnPanelKeepsTheCapture)
{
    FieldWindow field;
    prepare(field);
    // Like the recording panel: floats on top and never takes the focus.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setGeometry(500, 600, 200, 60);
    panel.show();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible() && panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    QTest::qWait(200);
    ASSERT_EQ(desktop.pid(), field.pid());

    inserter.capture();
    ASSERT_TRUE(inserter.hasTarget());
    xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("630"), QStringLiteral("click"),
        QStringLiteral("1")});
    QTest::qWait(200);
    EXPECT_EQ(desktop.pid(), field.pid());
    EXPECT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral("да")));
    EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("aдаb"); })) << field.text().toStdString();
}

TEST_F(TextInserterDesktop, TheRealShortcutCapturesWhileItsGrabHoldsTheKeyboard)
{
    FieldWindow field;
    prepare(field);
    // As the application runs it: the process-wide shortcuts and an inserter that asks them.
    const std::shared_ptr<Shortcuts> shortcuts = LiveDesktop::shortcuts();
    shortcuts->setShortcut(ShortcutName::dictation, dictation);
    TextInserter real{LiveDesktop::inserterPlatform()};
    int downs = 0, ups = 0;
    shortcuts->onKeyDown(ShortcutName::dictation, [&] {
        ++downs;
        real.capture();
    });
    shortcuts->onKeyUp(ShortcutName::dictation, [&] { ++ups; });
    shortcuts->enable(ShortcutName::dictation);

    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+space")});
    ASSERT_TRUE(waitFor([&] { return downs > 0; }));
    EXPECT_TRUE(real.hasTarget());
    QTest::qWait(900);
    xdotool({QStringLiteral("keyup"), QStringLiteral("space"), QStringLiteral("alt"), QStringLiteral("ctrl")});
    ASSERT_TRUE(waitFor([&] { return ups > 0; }));
    shortcuts->disable(ShortcutName::dictation);
    EXPECT_EQ(downs, 1);
    EXPECT_TRUE(real.hasTarget());
    EXPECT_TRUE(real.insert(QStringLiteral("да")));
    EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("aдаb"); })) << field.text().toStdString();
}

TEST_F(TextInserterDesktop, KeyboardGrabIsSecureInputUnlessTheShortcutHoldsIt)
{
    FieldWindow field;
    prepare(field);
    field.grabKeyboard();
    inserter.capture();
    EXPECT_FALSE(inserter.hasTarget());

    // The grab that delivers a shortcut press lasts until its key is released; a capture
    // made meanwhile must not take it for a password prompt.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+space")});
    inserter.capture();
    xdotool({QStringLiteral("keyup"), QStringLiteral("space"), QStringLiteral("alt"), QStringLiteral("ctrl")});
    field.releaseKeyboard();
    EXPECT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral("да")));
    EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("aдаb"); })) << field.text().toStdString();
}

TEST_F(TextInserterDesktop, PasswordFieldIsNeverATarget)
{
    FieldWindow field;
    prepare(field);
    field.focus(QStringLiteral("password"));
    activate(field.window(), field.pid(), QStringLiteral("password text"));
    inserter.capture();
    EXPECT_FALSE(inserter.hasTarget());
    EXPECT_FALSE(inserter.insert(QStringLiteral("секрет")));
    QTest::qWait(300);
    EXPECT_EQ(field.text(QStringLiteral("password")), QString());
}

TEST_F(TextInserterDesktop, OurOwnWindowFrontmostCapturesNothing)
{
    QLineEdit ours;
    ours.show();
    // Only the window: a synchronous accessibility read of our own process would wait on
    // the very event loop that has to answer it.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(ours.winId())});
    ASSERT_TRUE(waitFor([&] { return desktop.pid() == getpid() && ours.hasFocus(); }));
    inserter.capture();
    EXPECT_FALSE(inserter.hasTarget());
    EXPECT_FALSE(inserter.insert(QStringLiteral("себе")));
    QTest::qWait(300);
    EXPECT_EQ(ours.text(), QString());
}

TEST_F(TextInserterDesktop, EmptyTextAndASecondInsertAreRefused)
{
    FieldWindow field;
    prepare(field);
    inserter.capture();
    EXPECT_FALSE(inserter.insert(QString()));
    EXPECT_FALSE(inserter.hasTarget());

    inserter.capture();
    EXPECT_TRUE(inserter.insert(QStringLiteral("раз")));
    EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("aразb"); }));
    EXPECT_FALSE(inserter.insert(QStringLiteral("два")));
    expectUntouched(field, QStringLiteral("aразb"));
}

TEST_F(TextInserterDesktop, PastesIntactWhileARussianLayoutIsActive)
{
    struct Layout {
        const char* layouts;
        int russianGroup;
    };
    // Russian as the second layout, switched to; and Russian as the first, in force from the start.
    for (const Layout layout : {Layout{"us,ru", 1}, Layout{"ru,us", 0}}) {
        SCOPED_TRACE(layout.layouts);
        run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QString::fromLatin1(layout.layouts)});
        FieldWindow field;
        prepare(field);
        ASSERT_EQ(keyboardGroup(layout.russianGroup), layout.russianGroup);
        inserter.capture();
        ASSERT_TRUE(inserter.hasTarget());
        EXPECT_TRUE(inserter.insert(QStringLiteral("Съешь ещё, vvv")));
        EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("aСъешь ещё, vvvb"); }))
            << field.text().toStdString();
        // Read as Control with a Latin v, not with the Cyrillic letter of the same key, so it
        // pastes also in applications that match shortcuts by the typed letter.
        EXPECT_EQ(field.controlKey(), latinV);
        // The user's layout is given back after the paste.
        EXPECT_EQ(keyboardGroup(), layout.russianGroup);
    }
}

// A GTK entry in its own process: zenity prints the entry's text when Return closes it.
class ZenityEntry {
public:
    explicit ZenityEntry(const QStringList& extra = {})
    {
        m_process.start(QStringLiteral("zenity"),
            QStringList{QStringLiteral("--entry"), QStringLiteral("--text=Entry"),
                QStringLiteral("--entry-text=hello")}
                + extra);
        m_process.waitForStarted();
    }
    ~ZenityEntry()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    qint32 pid() const { return static_cast<qint32>(m_process.processId()); }
    QString window() const
    {
        QString id;
        waitFor([&] {
            id = output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid())})
                     .section(QLatin1Char('\n'), -1);
            return !id.isEmpty();
        });
        return id;
    }
    // Closes the dialog with Return and answers what the entry held.
    QString finish()
    {
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        waitFor([&] { return m_process.state() == QProcess::NotRunning; });
        return QString::fromUtf8(m_process.readAllStandardOutput()).trimmed();
    }

private:
    mutable QProcess m_process;
};

TEST_F(TextInserterDesktop, PastesIntoAGtkEntry)
{
    ZenityEntry entry;
    activate(entry.window(), entry.pid(), QStringLiteral("text"));
    // zenity selects its preset text; put the caret after it instead.
    xdotool({QStringLiteral("key"), QStringLiteral("End")});
    inserter.capture();
    ASSERT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral(" мир")));
    QTest::qWait(500);
    EXPECT_EQ(entry.finish(), QStringLiteral("hello мир"));
}

// GTK shows neither an active window nor a focused field while the shortcut's grab holds
// the keyboard; the capture made then still finds the field, a one-line entry (zenity) as
// well as a multi-line text view (gtk3-widget-factory).
TEST_F(TextInserterDesktop, TheRealShortcutCapturesAGtkFieldWhoseFocusItsGrabHides)
{
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        bool multiLine;
    };
    FieldWindow away;
    for (const Case& c : {Case{"GTK 3 entry", QStringLiteral("zenity"), {"--entry", "--text=Entry", "--entry-text=hello"}, false},
             Case{"GTK 3 text view", QStringLiteral("gtk3-widget-factory"), {}, true}}) {
        SCOPED_TRACE(c.name);
        QProcess application;
        application.start(c.program, c.arguments);
        ASSERT_TRUE(application.waitForStarted());
        const qint32 pid = qint32(application.processId());
        QString window;
        ASSERT_TRUE(waitFor([&] {
            window = output(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)})
                         .section(QLatin1Char('\n'), -1);
            return !window.isEmpty();
        }));
        activate(window, pid, QStringLiteral("text"));
        // Fresh from its start, the program may have taken the focus before it learned that
        // anyone listens to the bus; a user switches to the window they dictate into.
        activate(away.window(), away.pid(), qtRole);
        activate(window, pid, QStringLiteral("text"));
        std::optional<AccessibilityElement> field = accessibility->focusedElement(pid);
        if (c.multiLine) {
            field.reset();
            for (const AccessibleFields::Field& candidate : AccessibleFields::editable(pid)) {
                if (candidate.multiLine && AccessibleFields::grabFocus(candidate.element)
                    && waitFor([&] { return accessibility->focusedElement(pid) == candidate.element; }, 3000)) {
                    field = candidate.element;
                    break;
                }
            }
        }
        ASSERT_TRUE(field);
        xdotool({QStringLiteral("key"), c.multiLine ? QStringLiteral("ctrl+End") : QStringLiteral("End")});
        const QString before = AccessibleFields::text(*field);

        // Shortcuts of its own: handlers cannot be taken back from the process-wide ones.
        const auto shortcuts = std::make_unique<X11Shortcuts>();
        shortcuts->setShortcut(ShortcutName::dictation, dictation);
        TextInserter real{LiveDesktop::inserterPlatform([this] { return shortcut; })};
        int downs = 0, ups = 0;
        bool focusShown = true;
        shortcuts->onKeyDown(ShortcutName::dictation, [&] {
            ++downs;
            focusShown = accessibility->focusedWindow(pid).has_value();
            real.capture();
        });
        shortcuts->onKeyUp(ShortcutName::dictation, [&] { ++ups; });
        shortcuts->enable(ShortcutName::dictation);

        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+space")});
        ASSERT_TRUE(waitFor([&] { return downs > 0; }));
        // GTK took the grab for its window losing the focus, yet the field was captured.
        EXPECT_FALSE(focusShown);
        EXPECT_TRUE(real.hasTarget());
        QTest::qWait(300);
        xdotool({QStringLiteral("keyup"), QStringLiteral("space"), QStringLiteral("alt"), QStringLiteral("ctrl")});
        ASSERT_TRUE(waitFor([&] { return ups > 0; }));
        shortcuts->disable(ShortcutName::dictation);
        // A recognition takes longer than GTK needs to show its window active again.
        EXPECT_TRUE(waitFor([&] { return accessibility->focusedWindow(pid).has_value(); }));
        EXPECT_TRUE(real.insert(QStringLiteral(" мир")));
        EXPECT_TRUE(waitFor([&] { return AccessibleFields::text(*field) == before + QStringLiteral(" мир"); }))
            << AccessibleFields::text(*field).toStdString();
        application.kill();
        application.waitForFinished();
    }
}

TEST_F(TextInserterDesktop, PastesIntoAGtkEntryWhileARussianLayoutIsActive)
{
    run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us,ru")});
    ZenityEntry entry;
    activate(entry.window(), entry.pid(), QStringLiteral("text"));
    xdotool({QStringLiteral("key"), QStringLiteral("End")});
    ASSERT_EQ(keyboardGroup(1), 1);
    inserter.capture();
    ASSERT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral(" Ёлка")));
    QTest::qWait(500);
    EXPECT_EQ(keyboardGroup(), 1);
    EXPECT_EQ(entry.finish(), QStringLiteral("hello Ёлка"));
}

TEST_F(TextInserterDesktop, GtkPasswordEntryIsNeverATarget)
{
    ZenityEntry entry({QStringLiteral("--hide-text")});
    activate(entry.window(), entry.pid(), QStringLiteral("password text"));
    xdotool({QStringLiteral("key"), QStringLiteral("End")});
    inserter.capture();
    EXPECT_FALSE(inserter.hasTarget());
    EXPECT_FALSE(inserter.insert(QStringLiteral("секрет")));
    QTest::qWait(300);
    EXPECT_EQ(entry.finish(), QStringLiteral("hello"));
}

} // namespace
