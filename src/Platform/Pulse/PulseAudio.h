#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the audio server tells about its capture devices, one round trip per question over
// the process's one connection. Answers "none" instead of blocking when the server is gone.
namespace PulseAudio {

struct Source {
    QString name;
    QString description;
};

// The sources that capture sound (monitors of outputs left out), in the server's order;
// none when the server does not answer.
std::optional<QList<Source>> inputSources();
// The same list as the server last announced it: the first call on a connection asks for it
// and subscribes to the server's source events, which keep it current from then on, so a
// later call costs no round trip. A change shows once the server's event has arrived.
std::optional<QList<Source>> announcedInputSources();
// The default source's description; none without a default source or an answering server.
std::optional<QString> defaultSourceDescription();
// The server answers a request.
bool answers();

} // namespace PulseAudio
