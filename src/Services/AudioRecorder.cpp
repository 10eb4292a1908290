#include "Services/AudioRecorder.h"

#include "Services/LocalFailure.h"

#include <QDir>

AudioRecorder::AudioRecorder() = default;
AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::start(const QString&)
{
    throw LocalFailure(QStringLiteral("Не удалось открыть микрофон."));
}

std::optional<QString> AudioRecorder::stop()
{
    return std::nullopt;
}

void AudioRecorder::cancel() {}

double AudioRecorder::level() const
{
    return 0;
}

std::exception_ptr AudioRecorder::failure() const
{
    return {};
}

QString AudioRecorder::directory()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("DictaroAudio"));
}

QByteArray AudioRecorder::wavHeader(uint32_t bytes)
{
    QByteArray header;
    header.reserve(44);
    auto text = [&](const char* value) { header.append(value); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        header.append(char(v & 0xFF));
        header.append(char(v >> 8));
    };
    text("RIFF");
    u32(bytes + 36);
    text("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    text("data");
    u32(bytes);
    return header;
}
