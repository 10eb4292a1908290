#include "Platform/Pulse/PulseAudio.h"

#include "Platform/Pulse/PulseConnection.h"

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
    SourceQuery(PulseConnection& owner, bool monitors) : connection(&owner), withMonitors(monitors) {}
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
    explicit ServerQuery(PulseConnection& owner) : connection(&owner) {}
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

} // namespace

namespace PulseAudio {

std::optional<QList<Source>> inputSources()
{
    PulseConnection& connection = PulseConnection::shared();
    PulseConnection::Locker locker(connection);
    int error = 0;
    pa_context* context = connection.context(error);
    if (!context)
        return std::nullopt;
    SourceQuery query(connection, false);
    if (!await(connection, context, {pa_context_get_source_info_list(context, sourceListed, &query)})
        || !query.complete)
        return std::nullopt;
    return query.sources;
}

std::optional<QString> defaultSourceDescription()
{
    PulseConnection& connection = PulseConnection::shared();
    PulseConnection::Locker locker(connection);
    int error = 0;
    pa_context* context = connection.context(error);
    if (!context)
        return std::nullopt;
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
