#pragma once

#include <QFile>
#include <stdexcept>
#include <string>

// The TorchScript source of a Whisper module as a release exports it (encoder.torchscript,
// decoder.torchscript beside this file), for the development models and the benchmark.
inline std::string whisperModuleSource(const char* name)
{
    QFile file(QStringLiteral(DICTARO_SOURCE_DIR "/tools/whisper/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.fileName().toStdString());
    return file.readAll().toStdString();
}
