/*
 * Keeps one threaded main loop, started when shared() first runs, and at most one context on it.
 * context() reuses a ready context, replaces a failed one and otherwise connects and waits;
 * waitUntil() sleeps on the loop's condition bounded by a two-second monotonic alarm, and the
 * context and alarm callbacks both wake it through signal(). Every member but shared() expects the
 * loop's lock, taken with Locker; if the loop could not be made, Locker does nothing and context()
 * reports an internal error.
 */
#include "Platform/Pulse/PulseConnection.h"

namespace {

void contextStateChanged(pa_context*, void* userdata)
{
    // userdata is the connection itself, registered in context().
    static_cast<PulseConnection*>(userdata)->signal();
}

struct Alarm {
    PulseConnection* connection;
    // Set on the loop's thread once the timeout passes; waitUntil reads it after each wake.
    bool rang = false;
};

void alarmRang(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* alarm = static_cast<Alarm*>(userdata);
    alarm->rang = true;
    alarm->connection->signal();
}

} // namespace

PulseConnection& PulseConnection::shared()
{
    // Made on first use and destroyed at process exit.
    static PulseConnection connection;
    return connection;
}

PulseConnection::PulseConnection()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    pa_threaded_mainloop_set_name(m_loop, "dictaro-audio");
    // A loop that fails to start is freed and left null, which the destructor, Locker and
    // context() check.
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

PulseConnection::~PulseConnection()
{
    if (!m_loop)
        return;
    // The context is let go under the lock, but stop() runs unlocked, since it waits for the loop
    // thread, which needs the lock to finish.
    pa_threaded_mainloop_lock(m_loop);
    disconnect();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

PulseConnection::Locker::Locker(PulseConnection& connection)
    : m_connection(connection)
{
    if (m_connection.m_loop)
        pa_threaded_mainloop_lock(m_connection.m_loop);
}

PulseConnection::Locker::~Locker()
{
    if (m_connection.m_loop)
        pa_threaded_mainloop_unlock(m_connection.m_loop);
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(m_loop, 0);
}

bool PulseConnection::waitUntil(const std::function<bool()>& done)
{
    if (done())
        return true;
    // The alarm is a time event of the context, so without a context nothing could bound the wait.
    if (!m_context)
        return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    Alarm alarm{this};
    // A monotonic alarm: a clock change must not stretch or cut the wait.
    pa_time_event* event = pa_context_rttime_new(m_context, pa_rtclock_now() + timeout, alarmRang, &alarm);
    if (!event)
        return false;
    bool finished = done();
    while (!finished && !alarm.rang) {
        // Releases the lock while sleeping so callbacks can run, and takes it back before `done`
        // is checked again; a wake meant for another waiter just loops.
        pa_threaded_mainloop_wait(m_loop);
        finished = done();
    }
    // The alarm lives in this stack frame, so its event is freed before returning.
    api->time_free(event);
    return finished;
}

void PulseConnection::disconnect()
{
    if (!m_context)
        return;
    // The callback goes first so a late state change cannot signal for a context being let go.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseConnection::drop()
{
    disconnect();
}

pa_context* PulseConnection::context(int& error)
{
    if (!m_loop) {
        error = PA_ERR_INTERNAL;
        return nullptr;
    }
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return m_context;
    // A context that failed or terminated is thrown away; one still connecting is kept and waited
    // for below.
    if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        disconnect();
    if (!m_context) {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Dictaro");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.korvena.dictaro");
        m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Dictaro", properties);
        pa_proplist_free(properties);
        // Counted for every attempt, even one that fails to make a context, so each new context
        // gets a number unlike the last.
        ++m_contextNumber;
        if (!m_context) {
            error = PA_ERR_INTERNAL;
            return nullptr;
        }
        pa_context_set_state_callback(m_context, contextStateChanged, this);
        // Starting an audio server is the desktop session's business, not a dictation app's.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            // The context's error, or connection refused when it records none.
            error = pa_context_errno(m_context) ? pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED;
            disconnect();
            return nullptr;
        }
    }
    pa_context* context = m_context;
    // Waiting ends on ready or on any terminal state; the two are told apart below.
    const bool settled = waitUntil([context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
        // On timeout the half-connected context is dropped so the next call starts over.
        error = PA_ERR_TIMEOUT;
        disconnect();
        return nullptr;
    }
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        error = pa_context_errno(m_context) ? pa_context_errno(m_context) : PA_ERR_CONNECTIONTERMINATED;
        disconnect();
        return nullptr;
    }
    return m_context;
}
