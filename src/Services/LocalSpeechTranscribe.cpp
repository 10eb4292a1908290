// Recognition of one recording by LocalSpeech, on its worker thread.
#include "Services/LocalSpeech.h"

#include "Base/LocalFailure.h"
#include "Services/AppSettings.h"
#include "Services/AudioFileReader.h"
#include "Services/LocalSpeechEngines.h"

#include <QStringList>
#include <chrono>
#include <cmath>
#include <future>

namespace {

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
        if (double(reader.length()) / double(reader.fileSampleRate()) > SpeechService::longestRecording)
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

// The language setting's stored text; any other value leaves the language to the recogniser.
std::optional<SpeechLanguage> speechLanguage(const QString& language)
{
    if (language == AppSettings::languageRussian)
        return SpeechLanguage::russian;
    if (language == AppSettings::languageEnglish)
        return SpeechLanguage::english;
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

    const auto engine = m_engines->activeModel ? m_engines->recognizers.find(*m_engines->activeModel)
                                               : m_engines->recognizers.end();
    if (engine == m_engines->recognizers.end())
        throw notLoaded();
    result.text = engine->second->transcribe(samples, RecognitionOptions{speechLanguage(language)}, stop);
    checkCancellation(stop);
    result.recognitionSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}
