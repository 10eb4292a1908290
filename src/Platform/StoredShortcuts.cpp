/*
 * Keeps named shortcuts in the defaults store as text of the form key=0x… modifiers=0x…, with a
 * marker for a cleared shortcut and no entry for one never set. shortcut() falls back to a name's
 * initial value when the entry is missing or unreadable; setShortcut() and reset() write or remove
 * it and then call the changed() hook. Handlers and the enabled flag live only in memory per name,
 * and keyDown/keyUp, called by a subclass that sees keys, run the handlers of an enabled name.
 * Labels and key mapping share one table of special keys.
 */
#include "Platform/StoredShortcuts.h"

#include "Platform/Defaults.h"

#include <QKeyEvent>
#include <QStringList>
#include <QRegularExpression>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// Only these bits are written and read back; any other bit is masked off in both directions.
constexpr uint32_t knownModifiers = ModifierFlag::control | ModifierFlag::option | ModifierFlag::shift
    | ModifierFlag::command | ModifierFlag::function;

// What a cleared shortcut is stored as, so that it differs from a name never set.
const QString noShortcut = QStringLiteral("none");

// Keys that type no character, with the text the shortcut label shows for them.
struct SpecialKey {
    uint32_t keysym;
    int qtKey;
    const char16_t* text;
};

constexpr SpecialKey specialKeys[] = {
    {XK_space, Qt::Key_Space, u"Пробел"},
    {XK_Return, Qt::Key_Return, u"↩"},
    {XK_KP_Enter, Qt::Key_Enter, u"⌤"},
    {XK_Escape, Qt::Key_Escape, u"⎋"},
    {XK_Tab, Qt::Key_Tab, u"⇥"},
    {XK_ISO_Left_Tab, Qt::Key_Backtab, u"⇤"},
    {XK_BackSpace, Qt::Key_Backspace, u"⌫"},
    {XK_Delete, Qt::Key_Delete, u"⌦"},
    {XK_Insert, Qt::Key_Insert, u"Ins"},
    {XK_Home, Qt::Key_Home, u"↖"},
    {XK_End, Qt::Key_End, u"↘"},
    {XK_Page_Up, Qt::Key_PageUp, u"⇞"},
    {XK_Page_Down, Qt::Key_PageDown, u"⇟"},
    {XK_Left, Qt::Key_Left, u"←"},
    {XK_Right, Qt::Key_Right, u"→"},
    {XK_Up, Qt::Key_Up, u"↑"},
    {XK_Down, Qt::Key_Down, u"↓"},
    {XK_Caps_Lock, Qt::Key_CapsLock, u"⇪"},
    {XK_Print, Qt::Key_Print, u"PrtSc"},
    {XK_Pause, Qt::Key_Pause, u"Pause"},
    {XK_Menu, Qt::Key_Menu, u"Menu"},
    // The keypad's own keys with NumLock off; Qt reports them as the main keys.
    {XK_KP_Insert, 0, u"Ins"},
    {XK_KP_Delete, 0, u"⌦"},
    {XK_KP_Home, 0, u"↖"},
    {XK_KP_End, 0, u"↘"},
    {XK_KP_Page_Up, 0, u"⇞"},
    {XK_KP_Page_Down, 0, u"⇟"},
    {XK_KP_Left, 0, u"←"},
    {XK_KP_Right, 0, u"→"},
    {XK_KP_Up, 0, u"↑"},
    {XK_KP_Down, 0, u"↓"},
};

// F1 to F24 get a label and a mapping from Qt's key codes here; usableAsShortcut accepts keysyms
// up to F35.
constexpr int functionKeys = 24;

// Label in order of precedence: table entry, function-key number, any whitespace character as the
// space label, the replacement character for a keysym with no character or a control character,
// otherwise the character in upper case. For example, the keysym of q gives "Q" and XK_F1 + 4
// gives "F5".
QString keyText(uint32_t keysym)
{
    for (const SpecialKey& special : specialKeys) {
        if (special.keysym == keysym)
            return QString::fromUtf16(special.text);
    }
    if (keysym >= XK_F1 && keysym < XK_F1 + functionKeys)
        return QStringLiteral("F%1").arg(keysym - XK_F1 + 1);
    const char32_t character = xkb_keysym_to_utf32(keysym);
    if (character != 0 && QChar::isSpace(character))
        return QStringLiteral("Пробел");
    if (character == 0 || QChar::category(character) == QChar::Other_Control)
        return QStringLiteral("�");
    return QString::fromUcs4(&character, 1).toUpper();
}

std::optional<KeyboardShortcut> parse(const QString& text)
{
    // Only lowercase hex of one to eight digits matches, the form format() writes; surrounding
    // whitespace is trimmed first.
    static const QRegularExpression form(QStringLiteral("^key=0x([0-9a-f]{1,8}) modifiers=0x([0-9a-f]{1,8})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    KeyboardShortcut shortcut;
    shortcut.key = match.captured(1).toUInt(nullptr, 16);
    // For "key=0x20 modifiers=0xc0000" this gives key 0x20 with Control and Alt; a bit outside
    // knownModifiers is dropped.
    shortcut.modifiers = match.captured(2).toUInt(nullptr, 16) & knownModifiers;
    // A zero key is no shortcut, in line with setShortcut, which stores a zero key as cleared.
    if (shortcut.key == 0)
        return std::nullopt;
    return shortcut;
}

QString format(const KeyboardShortcut& shortcut)
{
    // Hex without leading zeros: Control+Alt+Space is written as key=0x20 modifiers=0xc0000.
    return QStringLiteral("key=0x%1 modifiers=0x%2")
        .arg(shortcut.key, 0, 16)
        .arg(shortcut.modifiers & knownModifiers, 0, 16);
}

} // namespace

StoredShortcuts::StoredShortcuts()
    : m_store(Defaults::standard())
{
}

StoredShortcuts::~StoredShortcuts() = default;

// Control+Alt+Space for dictation and Escape alone for cancelling; any other name starts without a
// shortcut.
std::optional<KeyboardShortcut> StoredShortcuts::initialShortcut(const QString& name)
{
    if (name == ShortcutName::dictation)
        return KeyboardShortcut{XK_space, ModifierFlag::control | ModifierFlag::option};
    if (name == ShortcutName::cancelDictation)
        return KeyboardShortcut{XK_Escape, 0};
    return std::nullopt;
}

QString StoredShortcuts::storageKey(const QString& name)
{
    // For example "shortcuts/dictaroDictation".
    return QStringLiteral("shortcuts/") + name;
}

std::optional<KeyboardShortcut> StoredShortcuts::shortcut(const QString& name) const
{
    // Three cases: no entry gives the initial value, the cleared marker gives none, anything else
    // is parsed.
    const std::optional<QString> stored = m_store->string(storageKey(name));
    if (!stored)
        return initialShortcut(name);
    if (*stored == noShortcut)
        return std::nullopt;
    if (std::optional<KeyboardShortcut> shortcut = parse(*stored))
        return shortcut;
    // A damaged entry is left on disk for the user to see; the name acts as never set.
    qWarning("Unreadable shortcut for %s in %s; using its initial value", qPrintable(name),
        qPrintable(m_store->fileName()));
    return initialShortcut(name);
}

void StoredShortcuts::setShortcut(const QString& name, std::optional<KeyboardShortcut> shortcut)
{
    // A zero key would read back as unreadable, so it is stored as cleared instead.
    if (shortcut && shortcut->key == 0)
        shortcut.reset();
    m_store->setObject(storageKey(name), shortcut ? format(*shortcut) : noShortcut);
    changed(name);
}

void StoredShortcuts::reset(const QString& name)
{
    // Removing the entry, unlike storing the cleared marker, brings back the initial value.
    m_store->remove(storageKey(name));
    changed(name);
}

void StoredShortcuts::onKeyDown(const QString& name, std::function<void()> handler)
{
    // Handlers only accumulate; nothing here removes one.
    m_entries[name].down.push_back(std::move(handler));
    changed(name);
}

void StoredShortcuts::onKeyUp(const QString& name, std::function<void()> handler)
{
    m_entries[name].up.push_back(std::move(handler));
    changed(name);
}

void StoredShortcuts::enable(const QString& name)
{
    m_entries[name].enabled = true;
    changed(name);
}

void StoredShortcuts::disable(const QString& name)
{
    m_entries[name].enabled = false;
    changed(name);
}

bool StoredShortcuts::isEnabled(const QString& name) const
{
    const auto entry = m_entries.find(name);
    // A name never touched counts as enabled, as Entry defaults to.
    return entry == m_entries.end() || entry->second.enabled;
}

QStringList StoredShortcuts::activeNames() const
{
    QStringList names;
    for (const auto& [name, entry] : m_entries) {
        // The map is walked in key order, so names come out sorted; shortcut(name) reads the store
        // for each name.
        if (entry.enabled && (!entry.down.empty() || !entry.up.empty()) && shortcut(name))
            names.append(name);
    }
    return names;
}

QString StoredShortcuts::displayText(const QString& name) const
{
    const std::optional<KeyboardShortcut> current = shortcut(name);
    return current ? displayText(*current) : QString();
}

// Modifier names come in a fixed order: Control, Shift and Fn with F2 give "Ctrl+Shift+Fn+F2".
QString StoredShortcuts::displayText(const KeyboardShortcut& shortcut)
{
    // The names every Linux desktop shows in its own shortcut settings, in a fixed order.
    QStringList parts;
    if (shortcut.modifiers & ModifierFlag::control)
        parts << QStringLiteral("Ctrl");
    if (shortcut.modifiers & ModifierFlag::option)
        parts << QStringLiteral("Alt");
    if (shortcut.modifiers & ModifierFlag::shift)
        parts << QStringLiteral("Shift");
    if (shortcut.modifiers & ModifierFlag::command)
        parts << QStringLiteral("Super");
    if (shortcut.modifiers & ModifierFlag::function)
        parts << QStringLiteral("Fn");
    parts << keyText(shortcut.key);
    return parts.join(QLatin1Char('+'));
}

QString Shortcuts::modifiersText(uint32_t modifiers)
{
    // The display text of the modifiers with a stand-in key, without that key.
    QString text = StoredShortcuts::displayText(KeyboardShortcut{XK_a, modifiers});
    text.chop(1);
    return modifiers ? text : QString();
}

bool Shortcuts::usableAsShortcut(const KeyboardShortcut& shortcut)
{
    // A shortcut of a letter alone, or with Shift alone, would take that letter from every field.
    constexpr uint32_t holding = ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;
    // F1 to F35 may stand alone; Shift+A fails, while Ctrl+A and F5 pass.
    const bool functionKey = shortcut.key >= XK_F1 && shortcut.key <= XK_F35;
    return shortcut.key != 0 && ((shortcut.modifiers & holding) != 0 || functionKey);
}

bool StoredShortcuts::isAvailable(const QString&) const
{
    return true;
}

void StoredShortcuts::onAvailabilityChange(std::function<void()> handler)
{
    m_availabilityHandlers.push_back(std::move(handler));
}

void StoredShortcuts::availabilityChanged()
{
    // A handler may register another one; the copy keeps the loop valid.
    const std::vector<std::function<void()>> handlers = m_availabilityHandlers;
    for (const auto& handler : handlers)
        handler();
}

uint32_t Shortcuts::modifierFlags(Qt::KeyboardModifiers modifiers)
{
    uint32_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::control;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::command;
    return flags;
}

KeyboardShortcut StoredShortcuts::keyOf(const QKeyEvent& event) const
{
    // Modifiers come from the event; the key stays 0 for a Qt key that neither the table, the
    // function keys nor the character range below covers.
    KeyboardShortcut result{0, modifierFlags(event.modifiers())};
    const int key = event.key();
    for (const SpecialKey& special : specialKeys) {
        // Entries with qtKey 0 never match, so a keypad Home reported as Qt::Key_Home maps to
        // XK_Home, not XK_KP_Home.
        if (special.qtKey != 0 && special.qtKey == key) {
            result.key = special.keysym;
            return result;
        }
    }
    // Qt::Key_F5 becomes XK_F1 + 4. Qt's letter codes are upper case, such as Qt::Key_A (0x41), so
    // the character and then the keysym are lowered to give the unshifted key. Codes from 0x110000
    // up are Qt's non-character keys and leave the key at 0; space is matched by the table before
    // this.
    if (key >= Qt::Key_F1 && key < Qt::Key_F1 + functionKeys)
        result.key = XK_F1 + uint32_t(key - Qt::Key_F1);
    else if (key > 0x20 && key < 0x110000)
        result.key = xkb_keysym_to_lower(xkb_utf32_to_keysym(QChar::toLower(char32_t(key))));
    return result;
}

void StoredShortcuts::keyDown(const QString& name)
{
    // Runs the name's key-down list through a member pointer, sharing call() with keyUp.
    call(name, &Entry::down);
}

void StoredShortcuts::keyUp(const QString& name)
{
    call(name, &Entry::up);
}

void StoredShortcuts::call(const QString& name, std::vector<std::function<void()>> Entry::*handlers)
{
    const auto entry = m_entries.find(name);
    // An unknown or disabled name runs nothing.
    if (entry == m_entries.end() || !entry->second.enabled)
        return;
    // A handler may register another one or disable the name; run the list as it was.
    const std::vector<std::function<void()>> current = entry->second.*handlers;
    for (const std::function<void()>& handler : current)
        handler();
}

// A hook for subclasses; without key grabs there is nothing to update.
void StoredShortcuts::changed(const QString&)
{
}
