#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <mutex>

// The process's one connection to the audio server: a threaded main loop and a context
// that live as long as the process and are made again when the server goes away.
// Everything here runs with the loop locked (see Locker); callbacks run on the loop's thread.
class PulseConnection {
public:
    // The longest the caller's thread waits for the server before giving up.
    static constexpr pa_usec_t timeout = 2 * PA_USEC_PER_SEC;

    static PulseConnection& shared();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Locker {
    public:
        explicit Locker(PulseConnection& connection);
        ~Locker();
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        PulseConnection& m_connection;
    };

    // With the loop locked: a ready context, connecting (again) when there is none or it
    // was lost; null when the server cannot be reached in time, with `error` set.
    pa_context* context(int& error);
    // With the loop locked: sleeps until `done` holds or the timeout passes; true when done.
    bool waitUntil(const std::function<bool()>& done);
    // With the loop locked: wakes every waitUntil so it looks at its condition again.
    void signal();
    // With the loop locked: forgets a context that stopped answering, so the next use connects.
    void drop();
    // With the loop locked: which context context() hands out; a new one gets a new number, so
    // that state kept for one context is never taken for the next.
    unsigned contextNumber() const { return m_contextNumber; }

private:
    PulseConnection();
    ~PulseConnection();
    void disconnect();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    unsigned m_contextNumber = 0;
};
