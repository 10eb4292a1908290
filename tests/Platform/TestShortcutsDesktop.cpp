#include <gtest/gtest.h>

#include "App/LiveDesktop.h"
#include "Platform/Defaults.h"
#include "Platform/X11/X11Shortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// Xlib's event-type macros would hide Qt's names of the same spelling.
#undef KeyPress
#undef KeyRelease

namespace {

const QString sentinel = QStringLiteral("desktopTestSentinel");
constexpr uint32_t controlOption = ModifierFlag::control | ModifierFlag::option;

// Keys pressed through the X server, as a user's keyboard would.
void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
}

int grabErrors = 0;
int countErrors(Display*, XErrorEvent*)
{
    ++grabErrors;
    return 0;
}

// Another X client on a connection of its own, as a second application would be.
class OtherClient {
public:
    OtherClient()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~OtherClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    // Grabs the key with exactly these modifiers; false when the server refuses it.
    bool grab(KeySym keysym, unsigned modifiers)
    {
        grabErrors = 0;
        XErrorHandler previous = XSetErrorHandler(countErrors);
        XGrabKey(m_display, XKeysymToKeycode(m_display, keysym), modifiers, DefaultRootWindow(m_display), False,
            GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return grabErrors == 0;
    }
    void ungrab(KeySym keysym, unsigned modifiers)
    {
        XUngrabKey(m_display, XKeysymToKeycode(m_display, keysym), modifiers, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }
    KeyCode keycode(KeySym keysym) const { return XKeysymToKeycode(m_display, keysym); }
    // The modifier and lock bits now in effect on the keyboard.
    unsigned state() const
    {
        Window root, child;
        int x, y, wx, wy;
        unsigned mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
        return mask;
    }

private:
    Display* m_display;
};

// Counts every key press of one key code that reaches the root window, repeats included.
class RawPresses : public QAbstractNativeEventFilter {
public:
    explicit RawPresses(uint8_t keycode)
        : m_keycode(keycode)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS
            && reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == m_keycode)
            ++count;
        return false;
    }
    int count = 0;

private:
    uint8_t m_keycode;
};

class ShortcutsDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const QString& name : {ShortcutName::dictation, ShortcutName::cancelDictation, sentinel})
            Defaults::standard()->remove(StoredShortcuts::storageKey(name));
        shortcuts = std::make_unique<X11Shortcuts>();
        shortcuts->setShortcut(sentinel, KeyboardShortcut{XK_F9, 0});
        shortcuts->onKeyDown(sentinel, [this] { ++sentinels; });
    }
    void TearDown() override
    {
        shortcuts.reset();
        // Leave the lock keys as a fresh keyboard has them.
        OtherClient other;
        if (other.state() & Mod2Mask)
            xdotool({"key", "Num_Lock"});
        if (other.state() & LockMask)
            xdotool({"key", "Caps_Lock"});
    }
    void listenToDictation()
    {
        shortcuts->onKeyDown(ShortcutName::dictation, [this] { ++downs; });
        shortcuts->onKeyUp(ShortcutName::dictation, [this] { ++ups; });
    }
    // X delivers events in order: once a later press has been handled, so has every earlier one.
    void settle()
    {
        const int before = sentinels;
        xdotool({"key", "F9"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return sentinels > before; }, 5000));
    }
    void pressAndRelease()
    {
        xdotool({"keydown", "ctrl+alt+space"});
        xdotool({"keyup", "ctrl+alt+space"});
        settle();
    }

    std::unique_ptr<X11Shortcuts> shortcuts;
    int downs = 0;
    int ups = 0;
    int sentinels = 0;
};

TEST_F(ShortcutsDesktop, PressAndReleaseCallEachHandlerOnce)
{
    listenToDictation();
    EXPECT_TRUE(shortcuts->isAvailable(ShortcutName::dictation));
    xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return downs == 1; }, 5000));
    EXPECT_EQ(ups, 0);
    xdotool({"keyup", "ctrl+alt+space"});
    settle();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

TEST_F(ShortcutsDesktop, HeldUntilItRepeatsStillOnePressAndOneRelease)
{
    listenToDictation();
    RawPresses raw(OtherClient().keycode(XK_space));
    xdotool({"keydown", "ctrl+alt+space"});
    // Longer than the server's auto-repeat delay.
    QTest::qWait(1500);
    xdotool({"keyup", "ctrl+alt+space"});
    settle();
    EXPECT_GT(raw.count, 1) << "the held key did not repeat, so this test proves nothing";
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

TEST_F(ShortcutsDesktop, WorksWithNumLockAndCapsLockOn)
{
    listenToDictation();
    struct Case {
        const char* lock;
        unsigned mask;
    };
    for (const Case& c : {Case{"Num_Lock", Mod2Mask}, Case{"Caps_Lock", LockMask | Mod2Mask}}) {
        SCOPED_TRACE(c.lock);
        xdotool({"key", c.lock});
        ASSERT_EQ(OtherClient().state() & c.mask, c.mask);
        const int before = downs;
        pressAndRelease();
        EXPECT_EQ(downs, before + 1);
        EXPECT_EQ(ups, before + 1);
    }
}

// Counts the space key's events that reach the application's own windows.
class SpaceEvents : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType()
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
            ++count;
        return false;
    }
};

TEST_F(ShortcutsDesktop, GrabTakesTheKeyAlsoFromOurOwnFocusedWindow)
{
    listenToDictation();
    QWidget window;
    window.resize(240, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    SpaceEvents events;
    QCoreApplication::instance()->installEventFilter(&events);

    pressAndRelease();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(events.count, 0);

    // The window does have the keyboard: a plain space reaches it.
    xdotool({"key", "space"});
    settle();
    EXPECT_EQ(events.count, 2);
    EXPECT_EQ(downs, 1);
}

TEST_F(ShortcutsDesktop, DisabledNameCallsNothingAndFreesItsKey)
{
    listenToDictation();
    int cancels = 0;
    shortcuts->onKeyDown(ShortcutName::cancelDictation, [&] { ++cancels; });
    {
        OtherClient other;
        EXPECT_FALSE(other.grab(XK_space, ControlMask | Mod1Mask));
        EXPECT_FALSE(other.grab(XK_Escape, 0));
    }

    shortcuts->disable(ShortcutName::dictation);
    shortcuts->disable(ShortcutName::cancelDictation);
    pressAndRelease();
    xdotool({"key", "Escape"});
    settle();
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(cancels, 0);
    {
        // Escape and the dictation key belong to other applications again.
        OtherClient other;
        EXPECT_TRUE(other.grab(XK_space, ControlMask | Mod1Mask));
        EXPECT_TRUE(other.grab(XK_Escape, 0));
    }

    shortcuts->enable(ShortcutName::cancelDictation);
    xdotool({"key", "Escape"});
    settle();
    EXPECT_EQ(cancels, 1);
}

TEST_F(ShortcutsDesktop, AnotherNameWithTheHeldShortcutsModifiersCountsOnlyWhileItIsHeld)
{
    listenToDictation();
    int cancels = 0;
    shortcuts->onKeyDown(ShortcutName::cancelDictation, [&] { ++cancels; });
    OtherClient other;
    const auto heldEscape = [&] { return unsigned(ControlMask | Mod1Mask | (other.state() & (LockMask | Mod2Mask))); };
    for (const char* lock : {"", "Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(lock);
        if (*lock)
            xdotool({"key", lock});
        const int before = cancels;
        xdotool({"keydown", "ctrl+alt+space"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return downs == ups + 1; }, 5000));
        // Held, the combination is ours in every lock state.
        EXPECT_FALSE(other.grab(XK_Escape, heldEscape()));
        // The fingers still on Ctrl and Alt make it Ctrl+Alt+Escape.
        xdotool({"key", "Escape"});
        xdotool({"keyup", "space"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return downs == ups; }, 5000));
        xdotool({"keyup", "ctrl+alt"});
        settle();
        EXPECT_EQ(cancels, before + 1);
        // Released, it belongs to the other applications again.
        EXPECT_TRUE(other.grab(XK_Escape, heldEscape()));
        other.ungrab(XK_Escape, heldEscape());
        xdotool({"key", "ctrl+alt+Escape"});
        settle();
        EXPECT_EQ(cancels, before + 1) << "Ctrl+Alt+Escape counted with no shortcut held";
    }
    // A plain Escape is still the cancel key.
    const int before = cancels;
    xdotool({"key", "Escape"});
    settle();
    EXPECT_EQ(cancels, before + 1);
}

TEST_F(ShortcutsDesktop, KeyHeldByAnotherClientIsUnavailableWithoutCrashing)
{
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_space, ControlMask | Mod1Mask));
    int changes = 0;
    shortcuts->onAvailabilityChange([&] { ++changes; });
    listenToDictation();
    EXPECT_FALSE(shortcuts->isAvailable(ShortcutName::dictation));
    EXPECT_TRUE(shortcuts->isAvailable(sentinel));
    // The other client gets the key; nothing reaches our handlers, and nothing breaks.
    pressAndRelease();
    EXPECT_EQ(downs, 0);
    QTest::qWait(3500);
    EXPECT_FALSE(shortcuts->isAvailable(ShortcutName::dictation)) << "the key is still held elsewhere";

    // Once the other application lets go, a later try takes the key without anything changed here.
    other.ungrab(XK_space, ControlMask | Mod1Mask);
    changes = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shortcuts->isAvailable(ShortcutName::dictation); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 1000));
    EXPECT_FALSE(other.grab(XK_space, ControlMask | Mod1Mask)) << "the key is ours now";
    pressAndRelease();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

TEST_F(ShortcutsDesktop, AvailabilityOfANameNotListenedForIsProbedWithoutKeepingTheKey)
{
    const QString probe = QStringLiteral("desktopTestProbe");
    shortcuts->setShortcut(probe, KeyboardShortcut{XK_F8, ModifierFlag::shift});
    {
        OtherClient other;
        ASSERT_TRUE(other.grab(XK_F8, ShiftMask | LockMask));
        EXPECT_FALSE(shortcuts->isAvailable(probe));
    }
    EXPECT_TRUE(shortcuts->isAvailable(probe));
    EXPECT_TRUE(OtherClient().grab(XK_F8, ShiftMask));
    Defaults::standard()->remove(StoredShortcuts::storageKey(probe));
}

TEST_F(ShortcutsDesktop, KeyOfReadsTheXKeyCodeInTheFirstGroup)
{
    OtherClient other;
    struct Case {
        KeySym keysym;
        Qt::KeyboardModifiers modifiers;
        KeyboardShortcut expected;
    };
    const Case cases[] = {
        {XK_space, Qt::ControlModifier | Qt::AltModifier, {XK_space, controlOption}},
        {XK_q, Qt::ShiftModifier | Qt::MetaModifier, {XK_q, ModifierFlag::shift | ModifierFlag::command}},
        {XK_Escape, Qt::NoModifier, {XK_Escape, 0}},
    };
    for (const Case& c : cases) {
        // Qt's key code says nothing here: the X key code alone must identify the key.
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, c.modifiers, other.keycode(c.keysym), 0, 0);
        EXPECT_EQ(shortcuts->keyOf(event), c.expected) << c.keysym;
    }
}

TEST_F(ShortcutsDesktop, SharedShortcutsGrabOnTheXServer)
{
    const std::shared_ptr<Shortcuts> shared = LiveDesktop::shortcuts();
    EXPECT_NE(dynamic_cast<X11Shortcuts*>(shared.get()), nullptr);
    // Still holding a grab when the application ends must not break its shut-down.
    const QString name = QStringLiteral("desktopTestShared");
    shared->setShortcut(name, KeyboardShortcut{XK_F7, ModifierFlag::control});
    shared->onKeyDown(name, [] {});
    EXPECT_TRUE(shared->isAvailable(name));
    EXPECT_FALSE(OtherClient().grab(XK_F7, ControlMask));
}

} // namespace
