#include "Platform/Pulse/PulseAudio.h"

#include "Platform/Pulse/PulseConnection.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace {

// Waits for the answers to requests sent together; unanswered requests are cancelled and
// a connection that stopped answering is dropped, so no callback can ever run on a
// finished caller's data.
bool await(PulseConnection& connection, pa_context* context, std::initializer_list<pa_operation*> operations)
{
    const auto running = [&] {
        for (pa_operation* operation : operations) {
            if (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                return true;
        }
        return false;
    };
    const bool answered = connection.waitUntil([&] {
        return !running() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
    });
    bool done = true;
    for (pa_operation* operation : operations) {
        if (!operation) {
            done = false;
            continue;
        }
        if (pa_operation_get_state(operation) != PA_OPERATION_DONE) {
            done = false;
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
    }
    if (!answered)
        connection.drop();
    return done;
}

struct SourceQuery {
    SourceQuery(PulseConnection& owner, bool monitors)
        : connection(&owner), withMonitors(monitors) {}
    PulseConnection* connection;
    bool withMonitors;
    QList<PulseAudio::Source> sources;
    bool complete = false;
};

void sourceListed(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol != 0) {
        query->complete = eol > 0;
        query->connection->signal();
        return;
    }
    if (!info || !info->name || !info->description)
        return;
    if (info->monitor_of_sink != PA_INVALID_INDEX && !query->withMonitors)
        return;
    query->sources.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
}

struct ServerQuery {
    explicit ServerQuery(PulseConnection& owner)
        : connection(&owner) {}
    PulseConnection* connection;
    bool answered = false;
    std::optional<QString> defaultSource;
};

void serverDescribed(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<ServerQuery*>(userdata);
    query->answered = info != nullptr;
    if (info && info->default_source_name)
        query->defaultSource = QString::fromUtf8(info->default_source_name);
    query->connection->signal();
}

// The capture sources as the server's events announce them, for one context. Everything here
// runs with the loop locked: on the loop's thread in the callbacks, on the caller's in
// announcedInputSources().
struct Announced {
    struct Entry {
        uint32_t index;
        PulseAudio::Source source;
    };
    PulseConnection* connection = nullptr;
    // The context whose events keep `sources` current; 0 for none.
    unsigned contextNumber = 0;
    QList<Entry> sources;
    // A full listing on its way, and whether an event came in meanwhile.
    QList<Entry> incoming;
    bool listing = false;
    bool listAgain = false;
    bool listed = false;
};

Announced& announced()
{
    static Announced list;
    return list;
}

void listAnnounced(pa_context* context);

void announcedListed(pa_context* context, const pa_source_info* info, int eol, void*)
{
    Announced& list = announced();
    if (eol == 0) {
        if (info && info->name && info->description && info->monitor_of_sink == PA_INVALID_INDEX)
            list.incoming.append({info->index, {QString::fromUtf8(info->name), QString::fromUtf8(info->description)}});
        return;
    }
    if (eol > 0) {
        list.sources = std::move(list.incoming);
        list.listed = true;
    }
    list.incoming.clear();
    list.listing = false;
    if (list.listAgain) {
        list.listAgain = false;
        listAnnounced(context);
    }
    list.connection->signal();
}

void listAnnounced(pa_context* context)
{
    Announced& list = announced();
    if (list.listing) {
        list.listAgain = true;
        return;
    }
    if (pa_operation* operation = pa_context_get_source_info_list(context, announcedListed, nullptr)) {
        list.listing = true;
        pa_operation_unref(operation);
    }
}

void sourceEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void*)
{
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    // A device that is gone leaves the list at once; anything else waits for the listing.
    if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        QList<Announced::Entry>& sources = announced().sources;
        sources.erase(std::remove_if(sources.begin(), sources.end(),
                          [index](const Announced::Entry& entry) { return entry.index == index; }),
            sources.end());
    }
    listAnnounced(context);
}

} // namespace

namespace PulseAudio {

std::optional<QList<Source>> announcedInputSources()
{
    PulseConnection& connection = PulseConnection::shared();
    PulseConnection::Locker locker(connection);
    int error = 0;
    pa_context* context = connection.context(error);
    Announced& list = announced();
    if (!context) {
        list.contextNumber = 0;
        return std::nullopt;
    }
    if (list.contextNumber != connection.contextNumber()) {
        // A new context: subscribe, then list once; the events keep the list from then on.
        list = Announced();
        list.connection = &connection;
        pa_context_set_subscribe_callback(context, sourceEvent, nullptr);
        pa_operation* subscribed = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
        listAnnounced(context);
        const bool answered = subscribed && list.listing && connection.waitUntil([&] {
            return list.listed || !list.listing || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        });
        if (subscribed)
            pa_operation_unref(subscribed);
        if (!answered)
            connection.drop();
        if (!list.listed)
            return std::nullopt;
        list.contextNumber = connection.contextNumber();
    }
    QList<Source> sources;
    for (const Announced::Entry& entry : list.sources)
        sources.append(entry.source);
    return sources;
}

// What `query` answers on the shared connection's context, under its lock; none without a
// server to ask.
template <typename Answer>
std::optional<Answer> asking(const std::function<std::optional<Answer>(PulseConnection&, pa_context*)>& query)
{
    PulseConnection& connection = PulseConnection::shared();
    PulseConnection::Locker locker(connection);
    int error = 0;
    pa_context* context = connection.context(error);
    if (!context)
        return std::nullopt;
    return query(connection, context);
}

std::optional<QList<Source>> inputSources()
{
    return asking<QList<Source>>([](PulseConnection& connection, pa_context* context) -> std::optional<QList<Source>> {
        SourceQuery query(connection, false);
        if (!await(connection, context, {pa_context_get_source_info_list(context, sourceListed, &query)})
            || !query.complete)
            return std::nullopt;
        return query.sources;
    });
}

std::optional<QString> defaultSourceDescription()
{
    return asking<QString>([](PulseConnection& connection, pa_context* context) -> std::optional<QString> {
        // Both requests go out together, so the answer costs one round trip, not two.
        ServerQuery server(connection);
        // The default may be the monitor of an output on a machine without a microphone.
        SourceQuery sources(connection, true);
        const bool done = await(connection, context,
            {pa_context_get_server_info(context, serverDescribed, &server),
                pa_context_get_source_info_list(context, sourceListed, &sources)});
        if (!done || !server.answered || !sources.complete || !server.defaultSource)
            return std::nullopt;
        for (const Source& source : sources.sources) {
            if (source.name == *server.defaultSource)
                return source.description;
        }
        return std::nullopt;
    });
}

bool answers()
{
    PulseConnection& connection = PulseConnection::shared();
    PulseConnection::Locker locker(connection);
    int error = 0;
    pa_context* context = connection.context(error);
    if (!context)
        return false;
    ServerQuery server(connection);
    return await(connection, context, {pa_context_get_server_info(context, serverDescribed, &server)})
        && server.answered;
}

} // namespace PulseAudio
