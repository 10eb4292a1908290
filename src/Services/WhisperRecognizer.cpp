/*
 * Adapts the common recogniser call to Whisper: the language becomes decoding options, the
 * subclass decodes, and its texts are joined.
 */
#include "Services/WhisperRecognizer.h"

#include <QStringList>

QString WhisperRecognizer::transcribe(const std::vector<float>& samples, const RecognitionOptions& options,
    std::stop_token stop)
{
    const std::vector<QString> texts = transcribeTexts(samples, decodingOptions(options.language), stop);
    return QStringList(texts.begin(), texts.end()).join(QLatin1Char(' ')).trimmed();
}

WhisperDecodingOptions WhisperRecognizer::decodingOptions(std::optional<SpeechLanguage> language)
{
    WhisperDecodingOptions options;
    if (language == SpeechLanguage::russian)
        options.language = QStringLiteral("ru");
    else if (language == SpeechLanguage::english)
        options.language = QStringLiteral("en");
    // Derived after the choice, so detection is on exactly when no language was set.
    options.detectLanguage = !options.language.has_value();
    return options;
}
