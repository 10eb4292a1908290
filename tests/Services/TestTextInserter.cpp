/*
 * Unit tests for TextInserter, run against one fake desktop that stands in for all six platform
 * interfaces it takes and logs every call it receives. A test calls capture(), which reads trust,
 * secure input, the frontmost process, the focused field and its window, and then starts two
 * monitors. It then changes the fake's fields or fires its stored handlers, and calls insert(),
 * which must read the desktop again and either paste through the pasteboard and synthetic paste or
 * refuse. The shared log and the live-token count let each test check the order of reads and that
 * a refusal released both monitors.
 */
#include <gtest/gtest.h>

#include "Platform/AccessibilityFocus.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/GlobalInputMonitor.h"
#include "Platform/Pasteboard.h"
#include "Platform/SecureInput.h"
#include "Platform/SyntheticPaste.h"
#include "Services/TextInserter.h"

#include <QStringList>
#include <functional>
#include <map>

namespace {

// Passed as Platform::ownPid, so a frontmost process with this pid must make capture refuse;
// editorPid is the default frontmost application, and otherPid stands for any other one.
constexpr qint32 ownPid = 100;
constexpr qint32 editorPid = 200;
constexpr qint32 otherPid = 300;

// The bus and the path can be varied separately: "same path on another connection" changes only
// the bus and still expects a refusal, so both members count as part of an element's identity.
AccessibilityElement element(const QString& path, const QString& bus = QStringLiteral(":1.7"))
{
    return AccessibilityElement{bus, path, nullptr};
}

// Every part of the desktop at once, answering from plain fields and writing each call
// it receives to one log, so the order of the checks can be read back.
class RecordingDesktop final : public AccessibilityFocus,
                               public SecureInput,
                               public FrontmostApplication,
                               public GlobalInputMonitor,
                               public SyntheticPaste,
                               public Pasteboard {
public:
    // Each field below is the answer to one interface call; tests change them between capture and
    // insert to play a desktop that moved on.
    bool trusted = true;
    bool secure = false;
    std::optional<qint32> frontmost = editorPid;
    std::optional<AccessibilityElement> focus = element(QStringLiteral("/field"));
    std::optional<AccessibilityElement> window = element(QStringLiteral("/window"));
    // Keyed by object path; a path missing from the map reads as an unreadable role (nullopt).
    std::map<QString, QString> roles{{QStringLiteral("/field"), QStringLiteral("text")}};
    // Paths listed here answer true to isSecureField.
    QStringList secureFields;
    // What the application said before the shortcut's grab hid its focus.
    Reported reported;
    // The default caret sits at 4 with an empty selection; the insert cases move it to {5, 0} or
    // select {4, 2}, and both must refuse, so both members are compared.
    std::map<QString, TextRange> ranges{{QStringLiteral("/field"), TextRange{4, 0}}};
    // When false, observeActivation hands back no token, which capture must treat as a failure.
    bool monitorsAvailable = true;
    bool canPrepare = true;
    bool canPost = true;
    // Refusal checks compare against this value to prove the pasteboard was never written.
    QString pasteboardText = QStringLiteral("earlier");

    // Every overridden call except string() appends here, in call order.
    QStringList log;
    // Stored by start(); tests call it directly to inject a mouse or key event as if the monitor
    // saw it.
    GlobalInputMonitor::Handler input;
    // Stored by observeActivation(); calling it with a pid, or with none, plays an application
    // switch.
    FrontmostApplication::ActivationHandler activation;
    // Number of Token objects alive; a held capture owns two (input and activation), and every
    // path that drops the capture must bring this back to zero.
    int liveTokens = 0;
    // Runs while the inserter flushes its monitors, as an event that was still queued.
    std::function<void()> pendingEvent;

    // Counts itself in liveTokens for its whole lifetime; flush() is where a queued event gets
    // delivered.
    class Token final : public MonitorToken {
    public:
        explicit Token(RecordingDesktop& desktop)
            : m_desktop(desktop) { ++m_desktop.liveTokens; }
        ~Token() override { --m_desktop.liveTokens; }
        void flush() override
        {
            // std::exchange empties pendingEvent before running it, so a queued event fires at
            // most once even when both tokens are flushed.
            if (auto event = std::exchange(m_desktop.pendingEvent, nullptr))
                event();
        }

    private:
        RecordingDesktop& m_desktop;
    };

    // The comma operator logs the call and then yields the field's current value.
    bool isTrusted() override { return note("trusted"), trusted; }
    std::optional<AccessibilityElement> focusedElement(qint32 pid) override
    {
        note("focusedElement " + QString::number(pid));
        return focus;
    }
    std::optional<AccessibilityElement> focusedWindow(qint32 pid) override
    {
        note("focusedWindow " + QString::number(pid));
        return window;
    }
    std::optional<QString> role(const AccessibilityElement& e) override
    {
        note("role " + e.objectPath);
        const auto found = roles.find(e.objectPath);
        return found == roles.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    bool isSecureField(const AccessibilityElement& e) override
    {
        note("isSecureField " + e.objectPath);
        return secureFields.contains(e.objectPath);
    }
    std::optional<TextRange> selectedRange(const AccessibilityElement& e) override
    {
        note("selectedRange " + e.objectPath);
        const auto found = ranges.find(e.objectPath);
        return found == ranges.end() ? std::nullopt : std::optional<TextRange>(found->second);
    }
    Reported lastReported(qint32 pid) override
    {
        note("lastReported " + QString::number(pid));
        return reported;
    }
    bool isEnabled() override { return note("secureInput"), secure; }
    std::optional<qint32> pid() override { return note("frontmost"), frontmost; }
    // With monitors unavailable the call is still logged but returns null without storing the
    // handler or making a token; since the input monitor starts first, the inserter must drop that
    // token for liveTokens to read zero.
    std::unique_ptr<MonitorToken> observeActivation(ActivationHandler handler) override
    {
        note("observeActivation");
        if (!monitorsAvailable)
            return nullptr;
        activation = std::move(handler);
        return std::make_unique<Token>(*this);
    }
    // Always succeeds here, so only the activation monitor can fail a capture.
    std::unique_ptr<MonitorToken> start(GlobalInputMonitor::Handler handler) override
    {
        note("startInputMonitor");
        input = std::move(handler);
        return std::make_unique<Token>(*this);
    }
    bool prepare() override { return note("prepare"), canPrepare; }
    bool post() override { return note("post"), canPost; }
    // Tests check that clearContents comes before setString and that neither runs when prepare
    // fails or the pasteboard already holds the text.
    void clearContents() override
    {
        note("clearContents");
        pasteboardText.clear();
    }
    void setString(const QString& text) override
    {
        note("setString " + text);
        pasteboardText = text;
    }
    // Not logged, so the inserter may read the clipboard without changing the expected call lists.
    QString string() const override { return pasteboardText; }

private:
    void note(const QString& entry) { log << entry; }
};

// Tests feed presses of this key with these modifiers as the dictation shortcut's own key.
const KeyboardShortcut dictation{0x20 /* space */, ModifierFlag::control | ModifierFlag::option};

class TextInserterTest : public ::testing::Test {
protected:
    // A shared_ptr so one object can be handed to Platform as each interface; loop tests replace
    // it before building a fresh inserter.
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::optional<KeyboardShortcut> shortcut = dictation;
    // Declared after desktop and shortcut, so both are initialized before platform() reads them.
    TextInserter inserter{platform()};

    TextInserter::Platform platform()
    {
        TextInserter::Platform p;
        p.accessibility = desktop;
        p.secureInput = desktop;
        p.frontmost = desktop;
        p.inputMonitor = desktop;
        p.paste = desktop;
        p.pasteboard = desktop;
        // Captures this so the shortcut is read anew on each call; resetting the shortcut member
        // later changes what the inserter sees.
        p.dictationShortcut = [this] { return shortcut; };
        p.ownPid = ownPid;
        return p;
    }

    // Clears the log after a successful capture so the following assertions see only what insert
    // reads.
    void captureThenForgetLog()
    {
        inserter.capture();
        ASSERT_TRUE(inserter.hasTarget());
        desktop->log.clear();
    }

    // Checks every sign of a refusal at once: false result, target dropped, pasteboard still
    // "earlier", no post, and both monitor tokens destroyed.
    void expectRefused(const QString& text = QStringLiteral("привет"))
    {
        EXPECT_FALSE(inserter.insert(text));
        EXPECT_FALSE(inserter.hasTarget());
        EXPECT_EQ(desktop->pasteboardText, QStringLiteral("earlier"));
        EXPECT_FALSE(desktop->log.contains(QStringLiteral("post")));
        EXPECT_EQ(desktop->liveTokens, 0);
    }
};

// With no capture there is no target, so insert must refuse without touching anything.
TEST_F(TextInserterTest, NewInserterHoldsNothingAndRefusesToPaste)
{
    EXPECT_FALSE(inserter.hasTarget());
    expectRefused();
}

// The log shows capture reads the element before the window and starts the input monitor before
// the activation monitor; two tokens stay alive while the target is held.
TEST_F(TextInserterTest, CaptureReadsInOrderAndWatches)
{
    inserter.capture();
    EXPECT_TRUE(inserter.hasTarget());
    EXPECT_EQ(desktop->log,
        QStringList({"trusted", "secureInput", "frontmost", "focusedElement 200", "role /field",
            "isSecureField /field", "selectedRange /field", "focusedWindow 200", "startInputMonitor",
            "observeActivation"}));
    EXPECT_EQ(desktop->liveTokens, 2);
}

// Insert reads the window before the element, the reverse of capture; after the paste the target
// is dropped, so a second insert must refuse.
TEST_F(TextInserterTest, InsertChecksInOrderThenPastesAndReleases)
{
    captureThenForgetLog();
    EXPECT_TRUE(inserter.insert(QStringLiteral("привет")));
    EXPECT_EQ(desktop->log,
        QStringList({"trusted", "secureInput", "frontmost", "focusedWindow 200", "focusedElement 200",
            "role /field", "isSecureField /field", "selectedRange /field", "prepare", "clearContents",
            "setString привет", "post"}));
    EXPECT_EQ(desktop->pasteboardText, QStringLiteral("привет"));
    EXPECT_FALSE(inserter.hasTarget());
    EXPECT_EQ(desktop->liveTokens, 0);
    desktop->log.clear();
    // Reset so the following expectRefused can tell a second write from the first paste.
    desktop->pasteboardText = QStringLiteral("earlier");
    expectRefused();
}

// A dictation writes the clipboard once: the model has put the text there before it asks
// for the paste.
TEST_F(TextInserterTest, APasteOfWhatTheClipboardHoldsLeavesTheClipboardAlone)
{
    // The pasteboard already holds the text, so insert must only post, writing nothing.
    desktop->pasteboardText = QStringLiteral("привет");
    captureThenForgetLog();
    EXPECT_TRUE(inserter.insert(QStringLiteral("привет")));
    EXPECT_FALSE(desktop->log.contains(QStringLiteral("clearContents")));
    EXPECT_FALSE(desktop->log.contains(QStringLiteral("setString привет")));
    EXPECT_EQ(desktop->log.last(), QStringLiteral("post"));
    EXPECT_EQ(desktop->pasteboardText, QStringLiteral("привет"));
}

// name labels the case in SCOPED_TRACE; arrange sets the desktop up before capture.
struct CaptureCase {
    const char* name;
    std::function<void(RecordingDesktop&)> arrange;
};

TEST_F(TextInserterTest, CaptureTakesNothingWhenAConditionFails)
{
    const std::vector<CaptureCase> cases{
        {"not trusted", [](RecordingDesktop& d) { d.trusted = false; }},
        {"secure input", [](RecordingDesktop& d) { d.secure = true; }},
        {"no frontmost application", [](RecordingDesktop& d) { d.frontmost.reset(); }},
        {"our own window frontmost", [](RecordingDesktop& d) { d.frontmost = ownPid; }},
        {"password field", [](RecordingDesktop& d) { d.secureFields << QStringLiteral("/field"); }},
        {"no focused window", [](RecordingDesktop& d) { d.window.reset(); }},
        {"monitors unavailable", [](RecordingDesktop& d) { d.monitorsAvailable = false; }},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop first, then a new inserter from platform(), so no handler, token or log
        // survives from the previous case.
        desktop = std::make_shared<RecordingDesktop>();
        TextInserter fresh(platform());
        // Runs after the inserter is built and before capture, so only capture sees the changed
        // condition.
        c.arrange(*desktop);
        fresh.capture();
        EXPECT_FALSE(fresh.hasTarget());
        EXPECT_EQ(desktop->liveTokens, 0);
        // A capture that was refused gives nothing to paste into.
        desktop->log.clear();
        EXPECT_FALSE(fresh.insert(QStringLiteral("текст")));
        EXPECT_FALSE(desktop->log.contains(QStringLiteral("post")));
        EXPECT_EQ(desktop->pasteboardText, QStringLiteral("earlier"));
    }
}

// A password field must end capture before its selection or its window is read.
TEST_F(TextInserterTest, PasswordFieldStopsBeforeItsSelectionIsRead)
{
    desktop->secureFields << QStringLiteral("/field");
    inserter.capture();
    EXPECT_FALSE(desktop->log.contains(QStringLiteral("selectedRange /field")));
    EXPECT_FALSE(desktop->log.contains(QStringLiteral("focusedWindow 200")));
}

struct InsertCase {
    const char* name;
    std::function<void(RecordingDesktop&)> change;
};

// Each case changes one thing after a successful capture; insert must then refuse, drop the target
// and release both monitors.
TEST_F(TextInserterTest, InsertRefusesWhenAnythingChangedSinceCapture)
{
    const std::vector<InsertCase> cases{
        {"trust withdrawn", [](RecordingDesktop& d) { d.trusted = false; }},
        {"secure input turned on", [](RecordingDesktop& d) { d.secure = true; }},
        {"another application frontmost", [](RecordingDesktop& d) { d.frontmost = otherPid; }},
        {"no application frontmost", [](RecordingDesktop& d) { d.frontmost.reset(); }},
        {"another window", [](RecordingDesktop& d) { d.window = element(QStringLiteral("/dialog")); }},
        {"window gone", [](RecordingDesktop& d) { d.window.reset(); }},
        {"same path on another connection",
            [](RecordingDesktop& d) { d.window = element(QStringLiteral("/window"), QStringLiteral(":1.9")); }},
        {"another field", [](RecordingDesktop& d) { d.focus = element(QStringLiteral("/other")); }},
        {"no field focused", [](RecordingDesktop& d) { d.focus.reset(); }},
        {"role changed", [](RecordingDesktop& d) { d.roles[QStringLiteral("/field")] = QStringLiteral("entry"); }},
        {"role unreadable", [](RecordingDesktop& d) { d.roles.erase(QStringLiteral("/field")); }},
        {"became a password field", [](RecordingDesktop& d) { d.secureFields << QStringLiteral("/field"); }},
        {"caret moved", [](RecordingDesktop& d) { d.ranges[QStringLiteral("/field")] = TextRange{5, 0}; }},
        {"text selected", [](RecordingDesktop& d) { d.ranges[QStringLiteral("/field")] = TextRange{4, 2}; }},
        {"range unreadable", [](RecordingDesktop& d) { d.ranges.erase(QStringLiteral("/field")); }},
        {"mouse down", [](RecordingDesktop& d) { d.input(InputEvent{InputEvent::Type::mouseDown, 0, 0}); }},
        {"key down", [](RecordingDesktop& d) { d.input(InputEvent{InputEvent::Type::keyDown, 0x61, 0}); }},
        {"another application activated", [](RecordingDesktop& d) { d.activation(otherPid); }},
        {"an application without a process activated", [](RecordingDesktop& d) { d.activation(0); }},
        {"a click still queued at insert",
            [](RecordingDesktop& d) {
                // Captures the desktop by reference and fires only when the inserter flushes its
                // monitor tokens, so a refusal here shows insert flushes queued events before it
                // decides.
                d.pendingEvent = [&d] { d.input(InputEvent{InputEvent::Type::mouseDown, 0, 0}); };
            }},
        {"a switch still queued at insert",
            [](RecordingDesktop& d) { d.pendingEvent = [&d] { d.activation(otherPid); }; }},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        desktop = std::make_shared<RecordingDesktop>();
        TextInserter fresh(platform());
        fresh.capture();
        ASSERT_TRUE(fresh.hasTarget());
        c.change(*desktop);
        desktop->log.clear();
        EXPECT_FALSE(fresh.insert(QStringLiteral("текст")));
        EXPECT_FALSE(fresh.hasTarget());
        EXPECT_FALSE(desktop->log.contains(QStringLiteral("post")));
        EXPECT_EQ(desktop->pasteboardText, QStringLiteral("earlier"));
        EXPECT_EQ(desktop->liveTokens, 0);
    }
}

// An empty log means empty text is refused before any platform read.
TEST_F(TextInserterTest, EmptyTextIsRefusedAndReleasesTheCapture)
{
    captureThenForgetLog();
    expectRefused(QString());
    EXPECT_EQ(desktop->log, QStringList());
}

// prepare() fails before clearContents, so the pasteboard keeps "earlier".
TEST_F(TextInserterTest, UnpreparedPasteLeavesThePasteboardAlone)
{
    captureThenForgetLog();
    desktop->canPrepare = false;
    expectRefused();
}

// The text is already on the pasteboard when post fails; the capture is dropped all the same.
TEST_F(TextInserterTest, PasteThatCouldNotBePostedReportsFalseWithTheTextOnThePasteboard)
{
    captureThenForgetLog();
    desktop->canPost = false;
    EXPECT_FALSE(inserter.insert(QStringLiteral("текст")));
    EXPECT_EQ(desktop->pasteboardText, QStringLiteral("текст"));
    EXPECT_FALSE(inserter.hasTarget());
}

TEST_F(TextInserterTest, FieldWithoutTextRangeIsPastedIntoOnlyWhileItStillHasNone)
{
    // No range at capture: the first insert succeeds while there is still none; after the second
    // capture a range {0, 0} appears, and that difference alone refuses.
    desktop->ranges.clear();
    captureThenForgetLog();
    EXPECT_TRUE(inserter.insert(QStringLiteral("один")));

    inserter.capture();
    desktop->ranges[QStringLiteral("/field")] = TextRange{0, 0};
    EXPECT_FALSE(inserter.insert(QStringLiteral("два")));
}

TEST_F(TextInserterTest, WindowWithoutFocusedElementIsPastedIntoOnlyWhileNothingGainsTheFocus)
{
    // With no focused element the target is the window alone, and no role is read for it.
    desktop->focus.reset();
    inserter.capture();
    EXPECT_TRUE(inserter.hasTarget());
    EXPECT_FALSE(desktop->log.contains(QStringLiteral("role /field")));
    desktop->log.clear();
    EXPECT_TRUE(inserter.insert(QStringLiteral("один")));
    // No element to compare: nothing beyond the window is read before pasting.
    EXPECT_EQ(desktop->log,
        QStringList({"trusted", "secureInput", "frontmost", "focusedWindow 200", "focusedElement 200", "prepare",
            "clearContents", "setString один", "post"}));

    // An element that gains the focus after a window-only capture makes insert refuse.
    inserter.capture();
    desktop->focus = element(QStringLiteral("/field"));
    EXPECT_FALSE(inserter.insert(QStringLiteral("два")));
}

// The shortcut's grab hides the focus: the live reads find no window (and, in GTK, no
// element either) until the key is up again; an application still taking the grab in may
// show its window while its field already reads unfocused.
struct HiddenFocusCase {
    const char* name;
    bool elementShown;
    bool windowShown;
};

TEST_F(TextInserterTest, FocusHiddenByTheShortcutsGrabIsTakenFromWhatTheApplicationReportedBefore)
{
    for (const HiddenFocusCase c : {HiddenFocusCase{"neither shown (GTK)", false, false},
             HiddenFocusCase{"the element still shown (Firefox)", true, false},
             HiddenFocusCase{"the window still shown (a busy Qt application)", false, true}}) {
        SCOPED_TRACE(c.name);
        desktop = std::make_shared<RecordingDesktop>();
        TextInserter fresh(platform());
        // Reported holds an element and a window; here both match what the live reads give after
        // release.
        desktop->reported = {element(QStringLiteral("/field")), element(QStringLiteral("/window"))};
        // Kept to restore the window once the press ends.
        const auto shown = desktop->window;
        // Plays the grab: hides the live window and/or element according to the case.
        const auto press = [&] {
            if (!c.windowShown)
                desktop->window.reset();
            if (!c.elementShown)
                desktop->focus.reset();
        };
        press();
        fresh.capture();
        ASSERT_TRUE(fresh.hasTarget());
        // The selection was read on the reported field, so the capture used what the application
        // reported when the live reads hid it.
        EXPECT_TRUE(desktop->log.contains(QStringLiteral("selectedRange /field")));

        // Released: the application shows its window and field again, unchanged.
        desktop->window = shown;
        desktop->focus = element(QStringLiteral("/field"));
        EXPECT_TRUE(fresh.insert(QStringLiteral("текст")));

        // The caret moved meanwhile: what was reported before the press no longer holds.
        press();
        fresh.capture();
        desktop->window = shown;
        desktop->focus = element(QStringLiteral("/field"));
        // The caret moved from 4 to 0 meanwhile, so the reported state no longer holds and insert
        // refuses; the range is then restored for the next step.
        desktop->ranges[QStringLiteral("/field")] = TextRange{0, 0};
        EXPECT_FALSE(fresh.insert(QStringLiteral("текст")));
        desktop->ranges[QStringLiteral("/field")] = TextRange{4, 0};

        // After the release another field has the focus.
        press();
        fresh.capture();
        desktop->window = shown;
        // A different field focused after release must refuse, even though the window matches.
        desktop->focus = element(QStringLiteral("/other"));
        EXPECT_FALSE(fresh.insert(QStringLiteral("текст")));
    }
}

TEST_F(TextInserterTest, AFieldReportedInAnotherWindowIsNoTargetForTheWindowShown)
{
    // The window shows no focused element, and the field reported last lies in a window
    // that is no longer active: the window is taken as it is, without an element.
    desktop->focus.reset();
    // The reported window differs from the live one, so the reported field is not taken: no role
    // is read and the target is the window alone.
    desktop->reported = {element(QStringLiteral("/field")), element(QStringLiteral("/closed-dialog"))};
    inserter.capture();
    ASSERT_TRUE(inserter.hasTarget());
    EXPECT_FALSE(desktop->log.contains(QStringLiteral("role /field")));
    desktop->focus = element(QStringLiteral("/field"));
    // The field gaining the focus is a change since capture, so insert refuses.
    EXPECT_FALSE(inserter.insert(QStringLiteral("текст"))) << "an element gained the focus since the start";
}

TEST_F(TextInserterTest, HiddenFocusCapturesNothingWithoutAReportedWindowOrInAPasswordField)
{
    desktop->window.reset();
    desktop->focus.reset();
    // The live window is hidden and nothing reported a window, so capture has nothing to take.
    desktop->reported = {element(QStringLiteral("/field")), std::nullopt};
    inserter.capture();
    EXPECT_FALSE(inserter.hasTarget());

    desktop->reported = {element(QStringLiteral("/field")), element(QStringLiteral("/window"))};
    // The reported window now exists, but the reported field is a password field, so capture stops
    // before reading its selection.
    desktop->secureFields << QStringLiteral("/field");
    inserter.capture();
    EXPECT_FALSE(inserter.hasTarget());
    EXPECT_FALSE(desktop->log.contains(QStringLiteral("selectedRange /field")));
}

struct KeyCase {
    const char* name;
    uint32_t key;
    uint32_t modifiers;
    // keeps is whether the capture must survive three presses of this key with these modifiers.
    bool keeps;
};

TEST_F(TextInserterTest, OnlyTheDictationShortcutsOwnPressesKeepTheCapture)
{
    const uint32_t held = ModifierFlag::control | ModifierFlag::option;
    // Extra bits named by the case, such as Caps Lock or Fn, must be ignored, while any extra
    // modifier such as Shift or Super, or missing ones, must clear.
    const std::vector<KeyCase> cases{
        {"the shortcut", dictation.key, held, true},
        {"the shortcut with Caps Lock or Fn", dictation.key, held | 0x10000 | ModifierFlag::function, true},
        {"the shortcut's key with Shift too", dictation.key, held | ModifierFlag::shift, false},
        {"the shortcut's key with Super too", dictation.key, held | ModifierFlag::command, false},
        {"the shortcut's key alone", dictation.key, 0, false},
        {"another key with the same modifiers", 0x61, held, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture again in each case; a capture made while one is held keeps two tokens, as the
        // last test shows.
        inserter.capture();
        // Three presses, as the key's auto-repeat would send them while the shortcut is held.
        for (int repeat = 0; repeat < 3; ++repeat)
            desktop->input(InputEvent{InputEvent::Type::keyDown, c.key, c.modifiers});
        EXPECT_EQ(inserter.hasTarget(), c.keeps);
    }
}

TEST_F(TextInserterTest, WithoutADictationShortcutEveryKeyClears)
{
    // The shortcut is read through the lambda, so with none set even the old dictation keys clear
    // the capture.
    shortcut.reset();
    inserter.capture();
    desktop->input(InputEvent{InputEvent::Type::keyDown, dictation.key, dictation.modifiers});
    EXPECT_FALSE(inserter.hasTarget());
}

TEST_F(TextInserterTest, ReactivatingTheCapturedApplicationKeepsTheCapture)
{
    inserter.capture();
    // An activation of the captured process, or one carrying no pid, is not a switch away.
    desktop->activation(editorPid);
    desktop->activation(std::nullopt);
    EXPECT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral("текст")));
}

struct MenuCase {
    const char* name;
    std::function<void(RecordingDesktop&)> during;
    // stoppedDictation is what menuClosed is told; keeps is whether the capture must survive.
    bool stoppedDictation;
    bool keeps;
};

TEST_F(TextInserterTest, WhatWorksOurOwnMenuIsForgivenOnlyWhenTheMenuStopsTheDictation)
{
    const auto keys = [](RecordingDesktop& d) {
        // Keys that work the menu, arriving while it is open.
        d.input(InputEvent{InputEvent::Type::keyDown, 0xff54 /* Down */, 0});
        d.input(InputEvent{InputEvent::Type::keyDown, 0xff0d /* Return */, 0});
    };
    const auto click = [](RecordingDesktop& d) { d.input(InputEvent{InputEvent::Type::mouseDown, 0, 0}); };
    const auto activation = [](RecordingDesktop& d) { d.activation(otherPid); };
    // Read only when the menu's close flushes the monitors.
    const auto queuedKey = [](RecordingDesktop& d) {
        // Delivered only when the menu's close flushes the monitors, so the queued key still
        // counts as "during" the menu.
        d.pendingEvent = [&d] { d.input(InputEvent{InputEvent::Type::keyDown, 0xff0d, 0}); };
    };
    const std::vector<MenuCase> cases{
        {"keys, then the menu's stop", keys, true, true},
        {"a click, then the menu's stop", click, true, true},
        {"another application activated, then the menu's stop", activation, true, true},
        {"a key still queued, then the menu's stop", queuedKey, true, true},
        {"keys, then closed without a stop", keys, false, false},
        {"a click, then closed without a stop", click, false, false},
        {"a key still queued, then closed without a stop", queuedKey, false, false},
        {"nothing, then closed without a stop", [](RecordingDesktop&) {}, false, true},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        inserter.capture();
        // From here until menuClosed, events are held for a decision instead of clearing at once.
        inserter.menuOpened();
        c.during(*desktop);
        // Nothing may be dropped before the menu closes, whatever arrived.
        EXPECT_TRUE(inserter.hasTarget()) << "decided before the menu closed";
        inserter.menuClosed(c.stoppedDictation);
        EXPECT_EQ(inserter.hasTarget(), c.keeps);
        // A dropped capture must also have released both monitors.
        EXPECT_EQ(desktop->liveTokens, c.keeps ? 2 : 0);
    }
}

TEST_F(TextInserterTest, AMenuForgivesNothingThatCameBeforeItOrAfterIt)
{
    inserter.capture();
    // A click before the menu opened clears at once, so the menu's stop cannot bring the capture
    // back.
    desktop->input(InputEvent{InputEvent::Type::mouseDown, 0, 0});
    inserter.menuOpened();
    inserter.menuClosed(true);
    EXPECT_FALSE(inserter.hasTarget());

    inserter.capture();
    inserter.menuOpened();
    inserter.menuClosed(true);
    // After the menu has closed, a key clears as usual.
    desktop->input(InputEvent{InputEvent::Type::keyDown, 0x61, 0});
    EXPECT_FALSE(inserter.hasTarget());
}

TEST_F(TextInserterTest, NoPasteWhileTheMenuHoldsTheKeyboard)
{
    captureThenForgetLog();
    // While the menu is open, targetFocused reports false and insert refuses.
    inserter.menuOpened();
    EXPECT_FALSE(inserter.targetFocused());
    expectRefused();

    inserter.capture();
    inserter.menuOpened();
    inserter.menuClosed(true);
    // After close, targetFocused compares with the live focus: another field reads false, the
    // captured field true, and neither drops the target.
    desktop->focus = element(QStringLiteral("/other"));
    EXPECT_FALSE(inserter.targetFocused());
    desktop->focus = element(QStringLiteral("/field"));
    EXPECT_TRUE(inserter.targetFocused());
    // Looking releases nothing.
    EXPECT_TRUE(inserter.hasTarget());
    EXPECT_TRUE(inserter.insert(QStringLiteral("текст")));
}

TEST_F(TextInserterTest, ClearRemovesBothMonitorsAndANewCaptureStartsAfresh)
{
    inserter.capture();
    EXPECT_EQ(desktop->liveTokens, 2);
    // clear() destroys both monitor tokens and drops the target.
    inserter.clear();
    EXPECT_EQ(desktop->liveTokens, 0);
    EXPECT_FALSE(inserter.hasTarget());

    inserter.capture();
    // A second capture replaces the first rather than adding monitors, so only two tokens stay
    // alive.
    inserter.capture();
    EXPECT_EQ(desktop->liveTokens, 2);
    EXPECT_TRUE(inserter.hasTarget());
}

} // namespace
