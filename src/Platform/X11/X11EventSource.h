#pragma once

#include "Platform/MonitorToken.h"

#include <QObject>
#include <X11/Xlib.h>
#include <functional>

class QSocketNotifier;

// A private connection to the X server whose events are handed to one handler on the
// main thread as they arrive. A watcher that may be removed from inside its own handler
// calls dispose() instead of deleting the source.
class X11EventSource final : public QObject {
public:
    using Handler = std::function<void(XEvent& event)>;

    // Keeps a source delivering for as long as it lives.
    class Token final : public MonitorToken {
    public:
        explicit Token(X11EventSource* source)
            : m_source(source) {}
        ~Token() override { m_source->dispose(); }
        // The handler may drop this token; nothing here is touched after it ran.
        void flush() override { m_source->flush(); }

    private:
        X11EventSource* m_source;
    };

    // Null when there is no X display.
    static X11EventSource* open();
    ~X11EventSource() override;

    Display* display() const { return m_display; }
    void setHandler(Handler handler);
    // Hands over every event the server has sent up to now.
    void flush();
    // Stops delivery and deletes the source, at once or when its running handler returns.
    void dispose();

private:
    explicit X11EventSource(Display* display);
    void dispatch();

    Display* m_display;
    QSocketNotifier* m_notifier;
    Handler m_handler;
    bool m_dispatching = false;
    bool m_disposed = false;
};
