/*
 * Provides the audio capture backed by the desktop's PulseAudio server: connected looks up the
 * source name in the server's current inputs, and start hands the recording to PulseCapture.
 */
#include "Platform/AudioCapture.h"

#include "Platform/PulseAudio.h"
#include "Platform/PulseCapture.h"

#include <algorithm>

namespace {

class ServerCapture final : public AudioCapture {
public:
    bool connected(const QString& source) override
    {
        // A server that does not answer yields an empty list, so every source then counts as not
        // connected.
        const QList<PulseAudio::Source> sources = PulseAudio::inputSources().value_or(QList<PulseAudio::Source>());
        return std::any_of(sources.begin(), sources.end(),
                           [&](const PulseAudio::Source& each) { return each.name == source; });
    }
    std::unique_ptr<Stream> start(const QString& source, Consumer consume) override
    {
        return PulseCapture::start(source, std::move(consume));
    }
};

} // namespace

std::shared_ptr<AudioCapture> AudioCapture::server()
{
    static const auto shared = std::make_shared<ServerCapture>();
    return shared;
}
