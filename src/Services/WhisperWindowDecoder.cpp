/*
 * Decodes one encoded window into tokens with temperature fallback. begin must run first for each
 * window: it hands the features to the network, feeds the start of transcript once and keeps those
 * scores. detectLanguage and the no-speech probability are read from these scores. decode builds
 * the prompt and calls attempt at rising temperatures. Each attempt copies the stored scores,
 * feeds the rest of the prompt and samples through the logit filters until end of text or the
 * length limit, then measures the result for fallback and for silent.
 */
#include "Services/WhisperWindowDecoder.h"

#include "Base/LocalFailure.h"
#include "Services/WhisperLogitFilters.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <limits>

WhisperWindowDecoder::WhisperWindowDecoder(WhisperNetwork& network, const WhisperTokenizer& tokenizer,
    WhisperTokenSampler& sampler)
    : m_network(network), m_tokenizer(tokenizer), m_sampler(sampler)
{
}

void WhisperWindowDecoder::begin(const MLTensor& audioFeatures)
{
    m_network.beginWindow(audioFeatures);
    // The start of transcript opens every attempt alike, so it is fed once per window.
    m_startScores = m_network.step(m_tokenizer.startOfTranscript(), 0);

    // Softmax over the raw scores, before any rule touches them.
    const float highest = *std::max_element(m_startScores.begin(), m_startScores.end());
    // Subtracting the highest score before exp keeps the sum from overflowing; the no-speech
    // probability is that token's share of the total.
    double total = 0;
    for (const float score : m_startScores)
        total += std::exp(double(score) - double(highest));
    const double noSpeech = std::exp(double(m_startScores[std::size_t(m_tokenizer.noSpeech())]) - double(highest)) / total;
    // A non-finite result counts as no chance of silence.
    m_noSpeechProbability = std::isfinite(noSpeech) ? noSpeech : 0.0;
}

int WhisperWindowDecoder::detectLanguage() const
{
    // Starting from the first language yields a token even when every language score is -inf;
    // among equal scores, strict > keeps the lowest id.
    int best = m_tokenizer.languages().begin()->first;
    float highest = -std::numeric_limits<float>::infinity();
    for (const auto& [token, code] : m_tokenizer.languages())
        if (m_startScores[std::size_t(token)] > highest) {
            highest = m_startScores[std::size_t(token)];
            best = token;
        }
    return best;
}

WhisperWindowDecoder::Decoding WhisperWindowDecoder::decode(int languageToken, const WhisperDecodingOptions& options,
    std::stop_token stop)
{
    // Start of transcript, language, task and, without timestamps, the no-timestamps token; the
    // first was already fed in begin.
    std::vector<int> prompt{m_tokenizer.startOfTranscript(), languageToken,
        options.task == WhisperDecodingOptions::Task::translate ? m_tokenizer.translate()
                                                                : m_tokenizer.transcribe()};
    if (options.withoutTimestamps)
        prompt.push_back(m_tokenizer.noTimestamps());

    const int fallbacks = std::max(0, options.temperatureFallbackCount);
    Decoding decoding;
    for (int i = 0; i <= fallbacks; ++i) {
        // With temperature 0, increment 0.2 and 5 fallbacks, attempts run at 0, 0.2, 0.4, 0.6, 0.8
        // and 1.0 until one passes.
        const float temperature = options.temperature + float(i) * options.temperatureIncrementOnFallback;
        // Only the last attempt is marked last, so it never stops on an unlikely first token.
        decoding = attempt(prompt, temperature, i == fallbacks, options, stop);
        decoding.attempts = i + 1;
        bool fallback = decoding.compressionRatio > options.compressionRatioThreshold
            || decoding.averageLogProbability < options.logProbThreshold
            || decoding.firstTokenTooUnlikely;
        // Silence is not retried: warmer sampling would only invent words for it.
        if (decoding.noSpeechProbability > options.noSpeechThreshold
            && decoding.averageLogProbability < options.logProbThreshold)
            fallback = false;
        if (!fallback)
            break;
    }
    // If every attempt fails the checks, the last one is returned.
    return decoding;
}

bool WhisperWindowDecoder::silent(const Decoding& decoding, const WhisperDecodingOptions& options)
{
    // Likely enough text is kept even when the model also thought of silence.
    return decoding.noSpeechProbability > options.noSpeechThreshold
        && !(decoding.averageLogProbability > options.logProbThreshold);
}

WhisperWindowDecoder::Decoding WhisperWindowDecoder::attempt(const std::vector<int>& prompt, float temperature,
    bool last, const WhisperDecodingOptions& options,
    const std::stop_token& stop)
{
    Decoding decoding;
    decoding.temperature = temperature;
    decoding.noSpeechProbability = m_noSpeechProbability;

    // Each attempt restarts from the stored start scores, so only positions 1 onward are stepped
    // again.
    std::vector<float> scores = m_startScores;
    for (std::size_t k = 1; k < prompt.size(); ++k)
        scores = m_network.step(prompt[k], int(k));

    // Half the text context, as Whisper keeps the other half for a prompt.
    const std::size_t room = std::size_t(m_network.textContext()) - prompt.size();
    const std::size_t longest = std::min<std::size_t>(
        room, options.sampleLength ? std::size_t(std::max(1, *options.sampleLength)) : std::size_t(m_network.textContext() / 2));

    const WhisperLogitFilters filters(m_tokenizer, options);
    double sum = 0;
    for (;;) {
        checkCancellation(stop);
        // Filters see the tokens sampled so far and change the scores in place before each draw.
        filters.apply(scores, decoding.tokens);
        const WhisperTokenSampler::Sample sample = m_sampler.sample(scores, temperature, options.topK);
        // The first token's log probability enters the sum even when the attempt stops on it.
        sum += double(sample.logProbability);
        // Not worth finishing when a warmer attempt will follow anyway.
        if (decoding.tokens.empty() && !last && sample.logProbability < options.firstTokenLogProbThreshold) {
            decoding.firstTokenTooUnlikely = true;
            break;
        }
        if (sample.token == m_tokenizer.endOfText())
            break;
        decoding.tokens.push_back(sample.token);
        if (decoding.tokens.size() >= longest)
            break;
        // The token just sampled goes at the prompt length plus its index: the first sampled token
        // after a three-token prompt is fed at position 3.
        scores = m_network.step(sample.token, int(prompt.size() + decoding.tokens.size() - 1));
    }
    // The end of text counts as one more token, as in Whisper.
    decoding.averageLogProbability = sum / double(decoding.tokens.size() + 1);
    decoding.text = m_tokenizer.text(decoding.tokens);
    decoding.compressionRatio = compressionRatio(decoding.text);
    return decoding;
}

double WhisperWindowDecoder::compressionRatio(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return 0.0;
    // qCompress is zlib's compress at its default level behind a 4-byte length.
    const QByteArray packed = qCompress(bytes, -1);
    // 1000 bytes packed to 404 bytes give 1000 / 400 = 2.5.
    return double(bytes.size()) / double(packed.size() - 4);
}
