/*
 * Opens one record stream on the shared connection and feeds its fragments to a consumer. start()
 * locks the loop, gets a ready context, makes the stream with both callbacks pointing at the new
 * object, connects it and waits until it leaves the creating state; each failure after the stream
 * exists goes through discard(). readable() runs on the loop's thread and drains every queued
 * fragment, while stateChanged() wakes the thread sleeping in waitUntil. stop(), which the
 * destructor also runs, disconnects and waits for the end before discard() detaches the callbacks.
 */
#include "Platform/Pulse/PulseCapture.h"

#include "Platform/Pulse/PulseConnection.h"

namespace {

// 100 ms of 16 kHz mono 16-bit audio: the most the server hands over at once.
constexpr uint32_t fragmentBytes = 3200;

bool settled(pa_stream* stream)
{
    // Any state past creating counts, failure included; start() tells ready from failed
    // afterwards.
    return pa_stream_get_state(stream) != PA_STREAM_CREATING;
}

bool gone(pa_stream* stream)
{
    const pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_TERMINATED || state == PA_STREAM_FAILED;
}

// The context's last error, or `fallback` when it records none, so a thrown Failure never carries
// 0.
int errorOf(pa_context* context, int fallback)
{
    const int error = pa_context_errno(context);
    return error ? error : fallback;
}

} // namespace

PulseCapture::PulseCapture(pa_stream* stream, Consumer consume)
    : m_stream(stream), m_consume(std::move(consume))
{
}

PulseCapture::~PulseCapture()
{
    stop();
}

void PulseCapture::stateChanged(pa_stream*, void*)
{
    // Only wakes the waiter; the waiting code reads the stream state itself.
    PulseConnection::shared().signal();
}

void PulseCapture::readable(pa_stream* stream, std::size_t, void* userdata)
{
    auto* capture = static_cast<PulseCapture*>(userdata);
    for (;;) {
        const void* data = nullptr;
        std::size_t size = 0;
        // Stops once the queue is empty or peeking fails; each fragment is dropped only after it
        // was consumed.
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
            return;
        // A hole (no data, a size) carries nothing to record; it is only skipped.
        if (data)
            capture->m_consume(static_cast<const char*>(data), size);
        pa_stream_drop(stream);
    }
}

std::unique_ptr<PulseCapture> PulseCapture::start(const QString& source, Consumer consume)
{
    PulseConnection& connection = PulseConnection::shared();
    // The loop's lock is held to the end of start(), and waitUntil releases it only while
    // sleeping.
    PulseConnection::Locker locker(connection);
    int error = 0;
    pa_context* context = connection.context(error);
    if (!context)
        throw Failure{error};

    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    pa_stream* stream = pa_stream_new(context, "Dictaro", &spec, nullptr);
    if (!stream)
        return nullptr;
    std::unique_ptr<PulseCapture> capture(new PulseCapture(stream, std::move(consume)));
    // Both callbacks hold the raw object pointer, so discard() must clear them before the object
    // goes.
    pa_stream_set_state_callback(stream, stateChanged, capture.get());
    pa_stream_set_read_callback(stream, readable, capture.get());

    pa_buffer_attr attributes;
    // (uint32_t)-1 leaves each of these sizes to the server; only the fragment size is fixed.
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = fragmentBytes;
    const QByteArray device = source.toUtf8();
    // The fragment size doubles as the latency asked of the source; left to itself, a
    // timer-scheduled sound card may hand over its audio only every couple of seconds.
    const pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
    // An empty source passes null, which connects to the server's default source.
    if (pa_stream_connect_record(stream, source.isEmpty() ? nullptr : device.constData(), &attributes, flags) < 0) {
        const int failure = errorOf(context, PA_ERR_UNKNOWN);
        capture->discard();
        throw Failure{failure};
    }
    // A stream that does not settle in time means the server stopped answering: the context is
    // dropped so the next use connects anew.
    if (!connection.waitUntil([stream] { return settled(stream); })) {
        connection.drop();
        capture->discard();
        throw Failure{PA_ERR_TIMEOUT};
    }
    // Settled but not ready means the stream failed or terminated.
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        const int failure = errorOf(context, PA_ERR_UNKNOWN);
        capture->discard();
        throw Failure{failure};
    }
    return capture;
}

void PulseCapture::stop()
{
    // Already stopped or discarded: returns at once, so the destructor after an explicit stop()
    // does nothing more.
    if (!m_stream)
        return;
    PulseConnection& connection = PulseConnection::shared();
    PulseConnection::Locker locker(connection);
    pa_stream* stream = m_stream;
    // Buffers that reach us before the server confirms the end are still recorded.
    if (!gone(stream) && pa_stream_disconnect(stream) == 0) {
        // If the end does not arrive within the timeout the connection is dropped as unanswering;
        // the stream is let go either way.
        if (!connection.waitUntil([stream] { return gone(stream); }))
            connection.drop();
    }
    discard();
}

void PulseCapture::discard()
{
    // The callbacks are cleared first, so neither fires with a pointer to an object that is about
    // to go.
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    if (!gone(m_stream))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}
