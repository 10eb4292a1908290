#pragma once

#include "Platform/AudioInput.h"

#include <QList>
#include <QString>
#include <optional>

// What the desktop's audio server tells about its capture devices. Answers "none" instead
// of blocking when the server is gone.
namespace AudioServer {

// The devices that capture sound (monitors of outputs left out), in the server's order;
// none when the server does not answer.
std::optional<QList<AudioInput>> inputs();
// The same list as the server last announced it: the first call on a connection asks for it
// and subscribes to the server's device events, which keep it current from then on, so a
// later call costs no round trip. A change shows once the server's event has arrived.
std::optional<QList<AudioInput>> announcedInputs();
// The default device's name; none without a default device or an answering server.
std::optional<QString> defaultInputName();
// The server answers a request.
bool answers();

} // namespace AudioServer
