/*
 * Wires the tokenizer, mel feature extractor, network and sampler into the speech-to-text pipeline
 * and runs it. The constructor loads the tokenizer before the network, because the network needs
 * its vocabulary size. transcribeResults picks the language and splits the recording into pieces.
 * transcribePiece walks each piece window by window: mel features, encoding, decoding with
 * fallback through WhisperWindowDecoder, then WhisperSegmentSeeker to turn tokens into segments
 * and say how far to advance. A language detected in the first window is kept through a reference
 * parameter for all later windows and pieces. unloadModels drops only the network, after which
 * transcription throws.
 */
#include "Services/WhisperTranscriber.h"

#include "Base/LocalFailure.h"
#include "Services/WhisperFeatureExtractor.h"
#include "Services/WhisperNetwork.h"
#include "Services/WhisperSegmentSeeker.h"
#include "Services/WhisperTokenizer.h"
#include "Services/WhisperTokenSampler.h"
#include "Services/WhisperVoiceChunker.h"
#include "Services/WhisperWindowDecoder.h"

#include <QDir>
#include <random>

const QString WhisperTranscriber::filterBankName = QStringLiteral("whisper-mel-filters.f32");
const QString WhisperTranscriber::tokenizerName = QStringLiteral("whisper-tokenizer.json");

namespace {

constexpr std::size_t windowSamples = WhisperFeatureExtractor::windowSamples;

// Converts a sample count to seconds at the extractor's sample rate, for the result's start and
// end times.
double seconds(std::size_t samples)
{
    return double(samples) / double(WhisperFeatureExtractor::sampleRate);
}

LocalFailure notLoaded()
{
    return LocalFailure(QStringLiteral("Модель не загружена"));
}

} // namespace

WhisperTranscriber::WhisperTranscriber(const WhisperConfiguration& configuration, std::stop_token stop)
{
    m_tokenizer = std::make_unique<WhisperTokenizer>(
        WhisperTokenizer::load(QDir(configuration.tokenizerFolder).filePath(tokenizerName)));
    m_features = std::make_unique<WhisperFeatureExtractor>(QDir(configuration.modelFolder).filePath(filterBankName));
    // Cancellation is checked between the costly loads, so a stop requested while the tokenizer
    // and filter bank were read skips loading the network.
    checkCancellation(stop);
    m_network = std::make_unique<WhisperNetwork>(configuration.modelFolder, configuration.tuning);
    // The network takes the tokenizer's vocabulary size, which is why the tokenizer is loaded
    // first.
    m_network->setVocabularySize(m_tokenizer->vocabularySize());
    // A configured seed makes sampling at nonzero temperatures repeatable; otherwise each
    // transcriber draws its own seed.
    m_sampler = std::make_unique<WhisperTokenSampler>(configuration.seed ? *configuration.seed : std::random_device{}());
    checkCancellation(stop);
    if (configuration.prewarm)
        warmUp();
}

WhisperTranscriber::~WhisperTranscriber() = default;

void WhisperTranscriber::unloadModels()
{
    m_network.reset();
}

// TorchScript profiles a method on its first calls and optimises it on a later one; doing
// that while loading spares the first dictation the wait. A model that cannot run fails
// again on the first recognition, which is where its error belongs.
void WhisperTranscriber::warmUp()
{
    try {
        // One second of zeros goes through the whole path once: mel, encoding, the start of a
        // window, then two more steps at position 1.
        const std::vector<float> silence(WhisperFeatureExtractor::sampleRate, 0.0f);
        const std::vector<float> mel = m_features->logMel(silence.data(), silence.size());
        WhisperWindowDecoder decoder(*m_network, *m_tokenizer, *m_sampler);
        decoder.begin(m_network->encode(mel, m_features->bands()));
        for (int run = 0; run < 2; ++run)
            m_network->step(m_tokenizer->startOfTranscript(), 1);
    } catch (const std::exception&) {
    }
}

std::vector<QString> WhisperTranscriber::transcribeTexts(const std::vector<float>& samples,
    const WhisperDecodingOptions& options, std::stop_token stop)
{
    // Keeps only the text of each piece's result; pieces with no text were already dropped.
    std::vector<QString> texts;
    for (const WhisperResult& result : transcribeResults(samples, options, stop))
        texts.push_back(result.text);
    return texts;
}

std::vector<WhisperResult> WhisperTranscriber::transcribeResults(const std::vector<float>& samples,
    const WhisperDecodingOptions& options,
    std::stop_token stop)
{
    if (!m_network)
        throw notLoaded();
    // An explicit code must be known to the tokenizer. With no code and detection off, English is
    // used. Otherwise, or if the vocabulary has no "en", the language stays empty and the first
    // window decides it.
    std::optional<int> language;
    if (options.language) {
        language = m_tokenizer->languageToken(*options.language);
        if (!language)
            throw SystemError(QStringLiteral("Whisper does not know the language \"%1\".").arg(*options.language));
    } else if (!options.detectLanguage) {
        language = m_tokenizer->languageToken(QStringLiteral("en"));
    }

    // By default the whole recording is one piece; voice-activity chunking cuts it at pauses into
    // pieces no longer than a window.
    std::vector<WhisperVoiceChunker::Chunk> pieces{{0, samples.size()}};
    if (options.chunking == WhisperDecodingOptions::Chunking::voiceActivity)
        pieces = WhisperVoiceChunker::chunks(samples, windowSamples);

    std::vector<WhisperResult> results;
    for (const WhisperVoiceChunker::Chunk& piece : pieces) {
        // language is passed by reference, so a language detected in the first piece holds for all
        // the rest.
        WhisperResult result = transcribePiece(samples, piece.start, piece.end, options, language, stop);
        if (!result.text.isEmpty())
            results.push_back(std::move(result));
    }
    return results;
}

WhisperResult WhisperTranscriber::transcribePiece(const std::vector<float>& samples, std::size_t start, std::size_t end,
    const WhisperDecodingOptions& options, std::optional<int>& language,
    const std::stop_token& stop)
{
    // One decoder serves every window of the piece; begin prepares it afresh for each window.
    WhisperWindowDecoder decoder(*m_network, *m_tokenizer, *m_sampler);
    WhisperResult result;
    result.seekTime = seconds(start);
    result.endTime = seconds(end);
    std::vector<int> tokens;

    // A window shorter than the clip time is heard only when it is all the piece has: the
    // tail of a window the model ended early tends to make it invent words.
    const auto clip = std::size_t(std::max(0.0f, options.windowClipTime) * float(WhisperFeatureExtractor::sampleRate));
    std::size_t seek = start;
    bool first = true;
    // The first window always runs, even when the whole piece is shorter than the clip time.
    while (seek < end && (first || end - seek > clip)) {
        checkCancellation(stop);
        first = false;
        // The last window of a piece may be shorter than a full window; logMel gets its real
        // length.
        const std::size_t length = std::min(windowSamples, end - seek);
        const std::vector<float> mel = m_features->logMel(samples.data() + seek, length);
        checkCancellation(stop);
        decoder.begin(m_network->encode(mel, m_features->bands()));
        // Detection uses the start-of-transcript scores of the first window heard; later windows
        // reuse that result.
        if (!language)
            language = decoder.detectLanguage();

        const WhisperWindowDecoder::Decoding decoding = decoder.decode(*language, options, stop);
        // A silent window adds no segments, and seek skips its full length.
        if (WhisperWindowDecoder::silent(decoding, options)) {
            seek += length;
            continue;
        }
        // The seeker places segments in the recording from seek and reports in consumed how far to
        // advance; the next window starts there.
        WhisperSegmentSeeker::Window window = WhisperSegmentSeeker::split(decoding.tokens, *m_tokenizer, seek, length);
        for (WhisperSegment& segment : window.segments) {
            tokens.insert(tokens.end(), segment.tokens.begin(), segment.tokens.end());
            // Every segment of a window carries that window's decoding statistics, since they are
            // measured per attempt rather than per segment.
            segment.temperature = decoding.temperature;
            segment.averageLogProbability = decoding.averageLogProbability;
            segment.compressionRatio = decoding.compressionRatio;
            segment.noSpeechProbability = decoding.noSpeechProbability;
            result.segments.push_back(std::move(segment));
        }
        seek += window.consumed;
    }
    if (language)
        result.language = m_tokenizer->languageCode(*language);
    // Decoding the tokens of all segments together keeps characters split at a segment boundary
    // whole.
    result.text = m_tokenizer->text(tokens).trimmed();
    return result;
}
