#include "Platform/X11/X11Shortcuts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// Often enough that a key freed by a quitting program works again within moments; each
// try is a few round trips to the X server.
constexpr int retryIntervalMs = 3000;

QNativeInterface::QX11Application* x11Application()
{
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

} // namespace

X11Shortcuts::X11Shortcuts()
{
    QNativeInterface::QX11Application* x11 = x11Application();
    if (!x11 || !x11->connection()) {
        qWarning("Global shortcuts need an X11 desktop; none will be grabbed");
        return;
    }
    m_connection = x11->connection();
    if (Display* display = x11->display()) {
        m_root = DefaultRootWindow(display);
        // Held keys auto-repeat; without this every repeat would arrive as a release and a
        // press, and a held dictation shortcut would start and stop over and over.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
        if (!supported)
            qWarning("The X server cannot report auto-repeat without releases; a held shortcut repeats");
    } else {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        qWarning("No Xlib display from Qt; a held shortcut repeats");
    }
    // Qt asks for XKB's keymap notifications, which then replace the core MappingNotify.
    const xcb_query_extension_cookie_t xkbCookie = xcb_query_extension(m_connection, 9, "XKEYBOARD");
    if (xcb_query_extension_reply_t* xkb = xcb_query_extension_reply(m_connection, xkbCookie, nullptr)) {
        m_xkbFirstEvent = xkb->present ? xkb->first_event : 0;
        free(xkb);
    }
    readKeyboard();
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryIntervalMs);
    QObject::connect(&m_retry, &QTimer::timeout, &m_context, [this] { regrab(); });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Shortcuts::~X11Shortcuts()
{
    // After the application has gone, its X connection has closed and took the grabs along.
    if (m_connection && x11Application()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        releaseAll();
    }
}

void X11Shortcuts::readKeyboard()
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    m_minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const xcb_get_keyboard_mapping_cookie_t mappingCookie = xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count));
    const xcb_get_modifier_mapping_cookie_t modifierCookie = xcb_get_modifier_mapping(m_connection);

    m_keysyms.clear();
    m_keysymsPerKeycode = 0;
    if (xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(m_connection, mappingCookie, nullptr)) {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping));
        m_keysymsPerKeycode = mapping->keysyms_per_keycode;
        free(mapping);
    }

    // NumLock, Alt and Super sit on whichever of Mod1…Mod5 the keymap puts them.
    m_numLock = m_alt = m_super = 0;
    if (xcb_get_modifier_mapping_reply_t* modifiers = xcb_get_modifier_mapping_reply(m_connection, modifierCookie, nullptr)) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers);
        const int perModifier = modifiers->keycodes_per_modifier;
        for (int modifier = 3; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const uint8_t keycode = keycodes[modifier * perModifier + i];
                if (keycode < m_minKeycode || m_keysymsPerKeycode == 0)
                    continue;
                const size_t first = size_t(keycode - m_minKeycode) * m_keysymsPerKeycode;
                for (size_t level = first; level < first + m_keysymsPerKeycode && level < m_keysyms.size(); ++level) {
                    const uint32_t keysym = m_keysyms[level];
                    const uint16_t mask = uint16_t(1u << modifier);
                    if (keysym == XK_Num_Lock)
                        m_numLock |= mask;
                    else if (keysym == XK_Alt_L || keysym == XK_Alt_R)
                        m_alt |= mask;
                    else if (keysym == XK_Super_L || keysym == XK_Super_R)
                        m_super |= mask;
                }
            }
        }
        free(modifiers);
    }
    if (!m_alt)
        m_alt = XCB_MOD_MASK_1;
    if (!m_super)
        m_super = XCB_MOD_MASK_4;
}

uint32_t X11Shortcuts::keysymOf(uint8_t keycode) const
{
    if (keycode < m_minKeycode || m_keysymsPerKeycode == 0)
        return 0;
    const size_t index = size_t(keycode - m_minKeycode) * m_keysymsPerKeycode;
    return index < m_keysyms.size() ? xkb_keysym_to_lower(m_keysyms[index]) : 0;
}

uint8_t X11Shortcuts::keycodeOf(uint32_t keysym) const
{
    if (m_keysymsPerKeycode == 0)
        return 0;
    const size_t keycodes = m_keysyms.size() / m_keysymsPerKeycode;
    for (size_t i = 0; i < keycodes; ++i) {
        if (keysymOf(uint8_t(m_minKeycode + i)) == keysym)
            return uint8_t(m_minKeycode + i);
    }
    // A key recorded in another layout group still has its key somewhere on the keyboard.
    for (size_t i = 0; i < m_keysyms.size(); ++i) {
        if (m_keysyms[i] == keysym)
            return uint8_t(m_minKeycode + i / m_keysymsPerKeycode);
    }
    return 0;
}

uint16_t X11Shortcuts::xModifiers(uint32_t flags) const
{
    uint16_t modifiers = 0;
    if (flags & ModifierFlag::shift)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (flags & ModifierFlag::control)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (flags & ModifierFlag::option)
        modifiers |= m_alt;
    if (flags & ModifierFlag::command)
        modifiers |= m_super;
    return modifiers;
}

std::vector<X11Shortcuts::Grab> X11Shortcuts::grabsOf(const KeyboardShortcut& shortcut, uint32_t extra) const
{
    const uint8_t keycode = keycodeOf(shortcut.key);
    if (keycode == 0)
        return {};
    // A grab matches its modifiers exactly, so the lock states need grabs of their own.
    const uint16_t modifiers = xModifiers(shortcut.modifiers | extra);
    std::set<uint16_t> locks{0, XCB_MOD_MASK_LOCK, m_numLock, uint16_t(XCB_MOD_MASK_LOCK | m_numLock)};
    std::vector<Grab> grabs;
    for (uint16_t lock : locks)
        grabs.push_back({keycode, uint16_t(modifiers | lock)});
    return grabs;
}

uint32_t X11Shortcuts::heldModifiers(const QString& name) const
{
    uint32_t modifiers = 0;
    for (const auto& [held, keycode] : m_down) {
        if (held == name)
            continue;
        if (const std::optional<KeyboardShortcut> current = shortcut(held); current && isEnabled(held))
            modifiers |= current->modifiers;
    }
    return modifiers;
}

std::vector<bool> X11Shortcuts::tryGrabs(const std::vector<Grab>& grabs) const
{
    std::vector<xcb_void_cookie_t> cookies;
    for (const Grab& grab : grabs) {
        cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root, grab.modifiers, grab.keycode,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    // A key another client holds answers BadAccess; checked requests keep that error here,
    // away from Qt's and Xlib's error handling.
    std::vector<bool> granted;
    for (const xcb_void_cookie_t& cookie : cookies) {
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        granted.push_back(error == nullptr);
        free(error);
    }
    return granted;
}

void X11Shortcuts::changed(const QString&)
{
    regrab();
}

void X11Shortcuts::regrab()
{
    if (!m_connection)
        return;
    std::map<QString, std::vector<Grab>> byName;
    std::set<Grab> wanted;
    const QStringList active = activeNames();
    for (const QString& name : active) {
        byName[name] = grabsOf(*shortcut(name));
        wanted.insert(byName[name].begin(), byName[name].end());
    }
    // While a key is held, the others come with its modifiers too. These grabs only back up
    // the server's own grab of the keyboard during the press, so they count for no name's
    // availability.
    for (const QString& name : active) {
        for (const Grab& grab : grabsOf(*shortcut(name), heldModifiers(name)))
            wanted.insert(grab);
    }
    for (auto grab = m_grabs.begin(); grab != m_grabs.end();) {
        if (wanted.count(*grab)) {
            ++grab;
            continue;
        }
        xcb_ungrab_key(m_connection, grab->keycode, m_root, grab->modifiers);
        grab = m_grabs.erase(grab);
    }
    // Grabs refused earlier are asked for again: the other client may have let go.
    std::vector<Grab> missing;
    for (const Grab& grab : wanted) {
        if (!m_grabs.count(grab))
            missing.push_back(grab);
    }
    const std::vector<bool> granted = tryGrabs(missing);
    for (size_t i = 0; i < missing.size(); ++i) {
        if (granted[i])
            m_grabs.insert(missing[i]);
    }
    const std::map<QString, bool> before = std::move(m_available);
    m_available.clear();
    bool refused = false;
    for (const auto& [name, grabs] : byName) {
        bool all = !grabs.empty();
        for (const Grab& grab : grabs)
            all = all && m_grabs.count(grab);
        m_available[name] = all;
        // A key missing from the keyboard comes back only with a new keymap, which regrabs anyway.
        refused = refused || (!all && !grabs.empty());
    }
    if (refused)
        m_retry.start();
    else
        m_retry.stop();
    // A name no longer listened for will not see its release.
    for (auto down = m_down.begin(); down != m_down.end();)
        down = byName.count(down->first) ? std::next(down) : m_down.erase(down);
    xcb_flush(m_connection);
    if (m_available != before)
        QMetaObject::invokeMethod(
            &m_context, [this] { availabilityChanged(); }, Qt::QueuedConnection);
}

void X11Shortcuts::releaseAll()
{
    m_retry.stop();
    for (const Grab& grab : m_grabs)
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
    m_grabs.clear();
    xcb_flush(m_connection);
}

bool X11Shortcuts::isAvailable(const QString& name) const
{
    const std::optional<KeyboardShortcut> current = shortcut(name);
    if (!m_connection || !current)
        return true;
    if (const auto known = m_available.find(name); known != m_available.end())
        return known->second;
    const std::vector<Grab> grabs = grabsOf(*current);
    if (grabs.empty())
        return false;
    std::vector<Grab> probe;
    for (const Grab& grab : grabs) {
        if (!m_grabs.count(grab))
            probe.push_back(grab);
    }
    const std::vector<bool> granted = tryGrabs(probe);
    bool all = true;
    for (size_t i = 0; i < probe.size(); ++i) {
        if (granted[i])
            xcb_ungrab_key(m_connection, probe[i].keycode, m_root, probe[i].modifiers);
        all = all && granted[i];
    }
    xcb_flush(m_connection);
    return all;
}

KeyboardShortcut X11Shortcuts::keyOf(const QKeyEvent& event) const
{
    const quint32 keycode = event.nativeScanCode();
    const uint32_t keysym = keycode <= 255 ? keysymOf(uint8_t(keycode)) : 0;
    if (!m_connection || keysym == 0)
        return StoredShortcuts::keyOf(event);
    return {keysym, modifierFlags(event.modifiers())};
}

bool X11Shortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_connection || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (m_xkbFirstEvent && (event->response_type & 0x7f) == m_xkbFirstEvent) {
        // The second byte names the XKB event: 0 a new keyboard, 1 a changed keymap.
        const uint8_t xkbType = reinterpret_cast<const uint8_t*>(event)[1];
        if (xkbType == 0 || xkbType == 1) {
            readKeyboard();
            regrab();
        }
        return false;
    }
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->event != m_root)
            return false;
        const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m_alt | m_super;
        const uint16_t state = key->state & relevant;
        for (const QString& name : activeNames()) {
            const KeyboardShortcut current = *shortcut(name);
            if (keycodeOf(current.key) != key->detail)
                continue;
            // Fingers still on a held shortcut add its modifiers to the next key: Escape pressed
            // while Ctrl+Alt+Space is held arrives as Ctrl+Alt+Escape.
            if (state != xModifiers(current.modifiers) && state != xModifiers(current.modifiers | heldModifiers(name)))
                continue;
            // A press while the name is already down is an auto-repeat.
            if (m_down.emplace(name, key->detail).second) {
                deliver(name, true);
                regrab();
            }
            return true;
        }
        return false;
    }
    case XCB_KEY_RELEASE: {
        const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event);
        if (key->event != m_root)
            return false;
        // The modifiers may already be up; the key alone ends the press.
        bool ours = false;
        for (auto down = m_down.begin(); down != m_down.end();) {
            if (down->second != key->detail) {
                ++down;
                continue;
            }
            deliver(down->first, false);
            down = m_down.erase(down);
            ours = true;
        }
        // The keys that came with the released one's modifiers go back to the other applications.
        if (ours)
            regrab();
        return ours;
    }
    case XCB_MAPPING_NOTIFY: {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (mapping->request != XCB_MAPPING_POINTER) {
            readKeyboard();
            regrab();
        }
        return false;
    }
    default:
        return false;
    }
}

void X11Shortcuts::deliver(const QString& name, bool down)
{
    QMetaObject::invokeMethod(
        &m_context,
        [this, name, down] {
            if (down)
                keyDown(name);
            else
                keyUp(name);
        },
        Qt::QueuedConnection);
}
