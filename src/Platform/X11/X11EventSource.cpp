#include "Platform/X11/X11EventSource.h"

#include <QSocketNotifier>
#include <QTimer>

X11EventSource* X11EventSource::open()
{
    Display* display = XOpenDisplay(nullptr);
    return display ? new X11EventSource(display) : nullptr;
}

X11EventSource::X11EventSource(Display* display)
    : m_display(display)
    , m_notifier(new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { dispatch(); });
}

X11EventSource::~X11EventSource()
{
    delete m_notifier;
    XCloseDisplay(m_display);
}

void X11EventSource::setHandler(Handler handler)
{
    m_handler = std::move(handler);
    // Replies read while the watcher was set up may have pulled events into Xlib's queue,
    // where the socket notifier cannot see them.
    QTimer::singleShot(0, this, [this] { dispatch(); });
}

void X11EventSource::flush()
{
    if (m_disposed)
        return;
    XSync(m_display, False);
    dispatch();
}

void X11EventSource::dispatch()
{
    if (m_dispatching)
        return;
    m_dispatching = true;
    // XPending also reads what the socket holds, so events that an earlier reply pulled
    // into Xlib's queue are not left waiting for the next notification.
    while (!m_disposed && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (m_handler)
            m_handler(event);
    }
    m_dispatching = false;
    if (m_disposed)
        deleteLater();
}

void X11EventSource::dispose()
{
    m_disposed = true;
    m_notifier->setEnabled(false);
    if (!m_dispatching)
        delete this;
}
