/*
 * Tests StoredShortcuts, which turns a key and modifier flags into display text, keeps each named
 * shortcut in the Defaults standard store and falls back to a built-in initial value when nothing
 * is stored. It also covers how key-down and key-up handlers follow a per-name enabled flag. The
 * fixture erases the stored entries for the three names used here, so every test starts from the
 * initial values. Tests then create fresh instances to show that a choice lives in the store and
 * not in the object. FakeShortcuts fires handlers without a desktop, and ListeningShortcuts
 * exposes which names would be grabbed and records each changed() call.
 */
#include <gtest/gtest.h>

#include "App/LiveDesktop.h"
#include "Platform/Defaults.h"
#include "Platform/StoredShortcuts.h"
#include "Platform/X11/X11Shortcuts.h"
#include "helpers/FakeShortcuts.h"

#include <QFile>
#include <QKeyEvent>
#include <X11/keysym.h>

namespace {

// Short aliases for the modifier bits; the shortcut literals below combine them with bitwise or.
constexpr uint32_t control = ModifierFlag::control;
constexpr uint32_t option = ModifierFlag::option;
constexpr uint32_t shift = ModifierFlag::shift;
constexpr uint32_t command = ModifierFlag::command;

class StoredShortcutsTest : public ::testing::Test {
protected:
    // Runs before each TEST_F. The standard store is backed by a file that outlives a test, so
    // without this removal a choice written by one test would replace the initial value seen by
    // the next.
    void SetUp() override
    {
        for (const QString& name : {ShortcutName::dictation, ShortcutName::cancelDictation, QStringLiteral("other")})
            Defaults::standard()->remove(StoredShortcuts::storageKey(name));
    }
};

// A plain TEST with no fixture, because the static displayText reads no store. The expected
// strings fix the order Ctrl, Alt, Shift, Super whatever order the flags were or-ed in, put Fn
// before the key, and show that some keys render as symbols rather than names.
TEST(ShortcutDisplayText, ModifierNamesInFixedOrderThenTheKey)
{
    struct Case {
        KeyboardShortcut shortcut;
        const char* text;
    };
    const Case cases[] = {
        {{XK_space, control | option}, "Ctrl+Alt+Пробел"},
        {{XK_a, command | shift}, "Shift+Super+A"},
        {{XK_a, shift | command | option | control}, "Ctrl+Alt+Shift+Super+A"},
        {{XK_Escape, 0}, "⎋"},
        {{XK_F5, 0}, "F5"},
        {{XK_F12, control | shift}, "Ctrl+Shift+F12"},
        {{XK_Return, command}, "Super+↩"},
        {{XK_Tab, option}, "Alt+⇥"},
        {{XK_Left, 0}, "←"},
        {{XK_z, control}, "Ctrl+Z"},
        {{XK_1, option}, "Alt+1"},
        {{XK_slash, control}, "Ctrl+/"},
        {{XK_Cyrillic_ef, 0}, "Ф"},
        {{XK_F1, ModifierFlag::function}, "Fn+F1"},
        // A media key types nothing and is in no table.
        {{0x1008ff14, control}, "Ctrl+�"},
    };
    // The streamed text names the failing row, which a loop of EXPECT_EQ would not otherwise
    // report.
    for (const Case& c : cases)
        EXPECT_EQ(StoredShortcuts::displayText(c.shortcut), QString::fromUtf8(c.text)) << c.text;
}

// Only dictation and cancelDictation have built-in initial values; any other name gives
// std::nullopt and an empty display text instead of an error.
TEST_F(StoredShortcutsTest, InitialValues)
{
    StoredShortcuts shortcuts;
    EXPECT_EQ(shortcuts.shortcut(ShortcutName::dictation), (KeyboardShortcut{XK_space, 0xC0000}));
    EXPECT_EQ(shortcuts.shortcut(ShortcutName::cancelDictation), (KeyboardShortcut{XK_Escape, 0}));
    EXPECT_EQ(shortcuts.shortcut(QStringLiteral("other")), std::nullopt);
    EXPECT_EQ(shortcuts.displayText(ShortcutName::dictation), QStringLiteral("Ctrl+Alt+Пробел"));
    EXPECT_EQ(shortcuts.displayText(ShortcutName::cancelDictation), QStringLiteral("⎋"));
    EXPECT_EQ(shortcuts.displayText(QStringLiteral("other")), QString());
}

TEST_F(StoredShortcutsTest, ChoiceIsKeptInTheStandardStore)
{
    const KeyboardShortcut chosen{XK_d, command | shift};
    // Written through one temporary instance and read back through others, so the value cannot
    // come from object state.
    StoredShortcuts().setShortcut(ShortcutName::dictation, chosen);

    // Another instance, as after a restart, reads the same choice from the standard store.
    EXPECT_EQ(StoredShortcuts().shortcut(ShortcutName::dictation), chosen);
    EXPECT_EQ(StoredShortcuts().displayText(ShortcutName::dictation), QStringLiteral("Shift+Super+D"));
    EXPECT_TRUE(Defaults::standard()->contains(StoredShortcuts::storageKey(ShortcutName::dictation)));
    // Reads the store's file directly to show the entry reached the disk and is not only held in
    // memory.
    QFile file(Defaults::standard()->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("dictaroDictation"));
    // The other name keeps its initial value.
    EXPECT_EQ(StoredShortcuts().shortcut(ShortcutName::cancelDictation), (KeyboardShortcut{XK_Escape, 0}));
}

// A cleared shortcut is stored as an entry of its own, so a new instance reads none instead of the
// initial value; only reset removes the entry and brings the initial value back.
TEST_F(StoredShortcutsTest, ClearedDiffersFromInitialAndResetBringsInitialBack)
{
    StoredShortcuts shortcuts;
    shortcuts.setShortcut(ShortcutName::dictation, std::nullopt);
    EXPECT_EQ(StoredShortcuts().shortcut(ShortcutName::dictation), std::nullopt);
    EXPECT_EQ(StoredShortcuts().displayText(ShortcutName::dictation), QString());
    EXPECT_TRUE(Defaults::standard()->contains(StoredShortcuts::storageKey(ShortcutName::dictation)));

    shortcuts.setShortcut(ShortcutName::dictation, KeyboardShortcut{XK_F5, 0});
    shortcuts.reset(ShortcutName::dictation);
    EXPECT_EQ(StoredShortcuts().shortcut(ShortcutName::dictation), (KeyboardShortcut{XK_space, control | option}));
    EXPECT_FALSE(Defaults::standard()->contains(StoredShortcuts::storageKey(ShortcutName::dictation)));

    // A name without an initial value goes back to none.
    shortcuts.setShortcut(QStringLiteral("other"), KeyboardShortcut{XK_F5, 0});
    // With no initial value to return to, reset leaves the name with no shortcut at all.
    shortcuts.reset(QStringLiteral("other"));
    EXPECT_EQ(shortcuts.shortcut(QStringLiteral("other")), std::nullopt);
}

TEST_F(StoredShortcutsTest, DamagedEntryActsAsInitialAndStaysOnDisk)
{
    const QString key = StoredShortcuts::storageKey(ShortcutName::dictation);
    // Each bad value is written straight through Defaults, bypassing setShortcut: a malformed
    // number, a zero key, an empty string and a bare key name. Each must read as the initial
    // shortcut, and the stored string must stay unchanged, so reading never rewrites a damaged
    // entry.
    for (const char* damaged : {"key=0xzz modifiers=0x0", "key=0x0 modifiers=0x40000", "", "Space"}) {
        Defaults::standard()->setObject(key, QString::fromLatin1(damaged));
        EXPECT_EQ(StoredShortcuts().shortcut(ShortcutName::dictation), (KeyboardShortcut{XK_space, control | option}))
            << damaged;
        EXPECT_EQ(Defaults::standard()->string(key), QString::fromLatin1(damaged));
    }
}

// keyOf converts a QKeyEvent into the stored form: Meta becomes command and Alt becomes option,
// the keypad modifier is dropped, Qt::Key_A becomes the lowercase keysym, and a Unicode key code
// becomes its X11 keysym.
TEST_F(StoredShortcutsTest, KeyOfMapsQtKeysAndModifiers)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyboardShortcut expected;
    };
    const Case cases[] = {
        {Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, {XK_space, control | option}},
        {Qt::Key_A, Qt::ShiftModifier | Qt::MetaModifier, {XK_a, shift | command}},
        {Qt::Key_Escape, Qt::NoModifier, {XK_Escape, 0}},
        {Qt::Key_F5, Qt::KeypadModifier, {XK_F5, 0}},
        {Qt::Key_Slash, Qt::ControlModifier, {XK_slash, control}},
        {0x424 /* Ф */, Qt::NoModifier, {XK_Cyrillic_ef, 0}},
    };
    StoredShortcuts shortcuts;
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(shortcuts.keyOf(event), c.expected) << std::hex << c.key;
    }
    // A key event of the initial shortcut compares equal to it.
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    // Compares a plain shortcut against the optional from shortcut(), the same comparison a
    // pressed key would need to match the stored choice.
    EXPECT_EQ(shortcuts.keyOf(press), shortcuts.shortcut(ShortcutName::dictation));
}

// FakeShortcuts runs a name's handlers in registration order. Disabling a name silences both its
// down and up handlers, and enabling it again restores them without registering them again.
TEST_F(StoredShortcutsTest, HandlersFollowEnabledState)
{
    FakeShortcuts shortcuts;
    QStringList calls;
    shortcuts.onKeyDown(ShortcutName::dictation, [&] { calls << QStringLiteral("down"); });
    shortcuts.onKeyDown(ShortcutName::dictation, [&] { calls << QStringLiteral("down 2"); });
    shortcuts.onKeyUp(ShortcutName::dictation, [&] { calls << QStringLiteral("up"); });
    shortcuts.onKeyDown(ShortcutName::cancelDictation, [&] { calls << QStringLiteral("cancel"); });

    shortcuts.press(ShortcutName::dictation);
    shortcuts.release(ShortcutName::dictation);
    EXPECT_EQ(calls, QStringList({"down", "down 2", "up"}));

    calls.clear();
    shortcuts.disable(ShortcutName::cancelDictation);
    EXPECT_FALSE(shortcuts.isEnabled(ShortcutName::cancelDictation));
    EXPECT_TRUE(shortcuts.isEnabled(ShortcutName::dictation));
    shortcuts.press(ShortcutName::cancelDictation);
    shortcuts.release(ShortcutName::cancelDictation);
    shortcuts.press(ShortcutName::dictation);
    EXPECT_EQ(calls, QStringList({"down", "down 2"}));

    calls.clear();
    shortcuts.disable(ShortcutName::dictation);
    // Released while disabled, so the up handler stays silent and only the cancel press is
    // recorded.
    shortcuts.release(ShortcutName::dictation);
    shortcuts.enable(ShortcutName::cancelDictation);
    shortcuts.press(ShortcutName::cancelDictation);
    EXPECT_EQ(calls, QStringList({"cancel"}));

    // A name without handlers, or never mentioned, calls nothing.
    shortcuts.press(QStringLiteral("other"));
    EXPECT_EQ(calls, QStringList({"cancel"}));
    // Disabling never drops handlers: the registered counts are unchanged after all the toggling.
    EXPECT_EQ(shortcuts.keyDownHandlerCount(ShortcutName::dictation), 2);
    EXPECT_EQ(shortcuts.keyUpHandlerCount(ShortcutName::dictation), 1);
    EXPECT_EQ(shortcuts.keyUpHandlerCount(ShortcutName::cancelDictation), 0);
}

// A disable made from inside a running handler takes effect before the next press, so the second
// press calls nothing.
TEST_F(StoredShortcutsTest, HandlerMayDisableItsOwnName)
{
    FakeShortcuts shortcuts;
    int cancels = 0;
    shortcuts.onKeyDown(ShortcutName::cancelDictation, [&] {
        ++cancels;
        shortcuts.disable(ShortcutName::cancelDictation);
    });
    shortcuts.press(ShortcutName::cancelDictation);
    shortcuts.press(ShortcutName::cancelDictation);
    EXPECT_EQ(cancels, 1);
}

// Which names the desktop layer grabs, and when it is told to look again.
class ListeningShortcuts : public StoredShortcuts {
public:
    using StoredShortcuts::activeNames;
    // Every name passed to changed(), in call order, so a test can check exactly when the desktop
    // layer would be told to look again.
    QStringList changes;

protected:
    void changed(const QString& name) override { changes << name; }
};

// A name is active only when it has a handler, is enabled and has a shortcut. "other" has a
// handler but no initial shortcut, so it stays inactive until one is set. The expected list puts
// cancelDictation first, although dictation was registered first.
TEST_F(StoredShortcutsTest, OnlyEnabledNamesWithHandlersAndAShortcutAreListenedFor)
{
    ListeningShortcuts shortcuts;
    EXPECT_TRUE(shortcuts.activeNames().isEmpty());

    shortcuts.onKeyDown(ShortcutName::dictation, [] {});
    shortcuts.onKeyDown(ShortcutName::cancelDictation, [] {});
    shortcuts.onKeyUp(QStringLiteral("other"), [] {});
    EXPECT_EQ(shortcuts.activeNames(), QStringList({ShortcutName::cancelDictation, ShortcutName::dictation}));

    shortcuts.disable(ShortcutName::cancelDictation);
    EXPECT_EQ(shortcuts.activeNames(), QStringList({ShortcutName::dictation}));
    shortcuts.setShortcut(ShortcutName::dictation, std::nullopt);
    EXPECT_TRUE(shortcuts.activeNames().isEmpty());
    shortcuts.setShortcut(QStringLiteral("other"), KeyboardShortcut{XK_F5, 0});
    EXPECT_EQ(shortcuts.activeNames(), QStringList({QStringLiteral("other")}));
    shortcuts.reset(ShortcutName::dictation);
    shortcuts.enable(ShortcutName::cancelDictation);
    EXPECT_EQ(shortcuts.activeNames().size(), 3);

    // One notification for each of the eight calls that touch a name, in order: three handler
    // registrations, the disable, both setShortcut calls, reset and enable. This includes the
    // calls that leave a name inactive, such as the first registration for "other".
    EXPECT_EQ(shortcuts.changes,
        QStringList({ShortcutName::dictation, ShortcutName::cancelDictation, "other", ShortcutName::cancelDictation,
            ShortcutName::dictation, "other", ShortcutName::dictation, ShortcutName::cancelDictation}));
}

// Without an X server, LiveDesktop hands out one shared instance, and the same pointer on every
// call, that is not the X11 implementation. It still reports the name as available and shows the
// initial text.
TEST(Shortcuts, SharedWithoutAnXServerGrabsNothing)
{
    const std::shared_ptr<Shortcuts> shared = LiveDesktop::shortcuts();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, LiveDesktop::shortcuts());
    EXPECT_EQ(dynamic_cast<X11Shortcuts*>(shared.get()), nullptr);
    EXPECT_TRUE(shared->isAvailable(ShortcutName::dictation));
    EXPECT_EQ(shared->displayText(ShortcutName::dictation), QStringLiteral("Ctrl+Alt+Пробел"));
}

} // namespace
