// Recognition of one recording by LocalSpeech, on its worker thread.
#include "Services/LocalSpeech.h"

#include "Services/AudioFileReader.h"
#include "Platform/LocalFailure.h"
#include "Services/LocalSpeechEngines.h"

#include <QStringList>
#include <chrono>
#include <cmath>
#include <future>

namespace {

constexpr double longestRecording = 600.0;
constexpr double shortestSpeech = 0.25;
constexpr double silenceLevel = 0.0001;

LocalFailure tooLong()
{
    return LocalFailure(QStringLiteral("Запись длиннее 10 минут. Выберите более короткий файл."));
}

LocalFailure notLoaded()
{
    return LocalFailure(QStringLiteral("Модель не загружена"));
}

// The recording's samples, decoded on a thread of their own so the worker only waits.
std::vector<float> decode(const QString& path, std::stop_token stop)
{
    auto decoding = std::async(std::launch::async, [path, stop] {
        AudioFileReader reader(path);
        if (double(reader.length()) / double(reader.fileSampleRate()) > longestRecording)
            throw tooLong();
        return reader.read(stop);
    });
    return decoding.get();
}

// Root mean square above the silence level; each square in single precision, summed in
// double precision in sample order.
bool audible(const std::vector<float>& samples)
{
    double energy = 0.0;
    for (const float sample : samples) {
        const float square = sample * sample;
        energy += double(square);
    }
    return std::sqrt(energy / double(samples.size())) > silenceLevel;
}

WhisperDecodingOptions whisperOptions(const QString& language)
{
    WhisperDecodingOptions options;
    if (language == QStringLiteral("Русский"))
        options.language = QStringLiteral("ru");
    else if (language == QStringLiteral("English"))
        options.language = QStringLiteral("en");
    options.detectLanguage = !options.language.has_value();
    return options;
}

std::optional<ParakeetRecognizer::Language> parakeetHint(const QString& language)
{
    if (language == QStringLiteral("Русский"))
        return ParakeetRecognizer::Language::russian;
    if (language == QStringLiteral("English"))
        return ParakeetRecognizer::Language::english;
    return std::nullopt;
}

} // namespace

SpeechResult LocalSpeech::transcribeOnWorker(const QString& path, const QString& language, std::stop_token stop)
{
    checkCancellation(stop);
    const std::vector<float> samples = decode(path, stop);
    checkCancellation(stop);
    SpeechResult result;
    result.audioSeconds = double(samples.size()) / double(AudioFileReader::sampleRate);
    if (result.audioSeconds > longestRecording)
        throw tooLong();

    const auto started = std::chrono::steady_clock::now();
    if (result.audioSeconds < shortestSpeech || !audible(samples))
        return result;

    if (!m_engines->activeModel)
        throw notLoaded();
    switch (*m_engines->activeModel) {
    case LocalModelChoice::whisper: {
        if (!m_engines->whisper)
            throw notLoaded();
        const auto texts = m_engines->whisper->transcribe(samples, whisperOptions(language), stop);
        result.text = QStringList(texts.begin(), texts.end()).join(QLatin1Char(' ')).trimmed();
        break;
    }
    case LocalModelChoice::parakeet: {
        if (!m_engines->parakeet)
            throw notLoaded();
        ParakeetRecognizer::DecoderState state(2);
        result.text = m_engines->parakeet->transcribe(samples, state, parakeetHint(language), stop).text.trimmed();
        break;
    }
    case LocalModelChoice::gigaam:
        if (!m_engines->gigaam)
            throw notLoaded();
        if (language == QStringLiteral("English"))
            throw LocalFailure(QStringLiteral("GigaAM распознаёт русский. Для английского выберите Whisper или Parakeet."));
        result.text = m_engines->gigaam->transcribe(samples, stop);
        break;
    }
    checkCancellation(stop);
    result.recognitionSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}
