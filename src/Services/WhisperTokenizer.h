#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

// Whisper's byte-level vocabulary and its special tokens, read from "whisper-tokenizer.json"
// (format in docs/models.md). Ordinary tokens are ids 0 … n−1, each a run of bytes; every id
// from n up is a special token: the control tokens, one per language and the timestamps
// <|0.00|> … <|30.00|> on consecutive ids.
class WhisperTokenizer {
public:
    static constexpr int timestampCount = 1501;
    static constexpr double secondsPerTimestamp = 0.02;

    // Throws LocalFailure for a file that is not a valid tokenizer, SystemError when it
    // cannot be read.
    static WhisperTokenizer load(const QString& path);
    static WhisperTokenizer parse(const QByteArray& json);

    int vocabularySize() const { return m_vocabularySize; }
    int ordinaryCount() const { return static_cast<int>(m_tokens.size()); }
    bool isSpecial(int token) const { return token < 0 || token >= ordinaryCount(); }
    bool isTimestamp(int token) const { return token >= m_timestampBegin && token < m_timestampBegin + timestampCount; }

    int endOfText() const { return m_endOfText; }
    int startOfTranscript() const { return m_startOfTranscript; }
    int transcribe() const { return m_transcribe; }
    int translate() const { return m_translate; }
    int noSpeech() const { return m_noSpeech; }
    int noTimestamps() const { return m_noTimestamps; }
    int timestampBegin() const { return m_timestampBegin; }
    // The ordinary token that is a single space, if the vocabulary has one.
    std::optional<int> blank() const { return m_blank; }

    // Language code ("ru", "en" …) to its token and back.
    std::optional<int> languageToken(const QString& code) const;
    QString languageCode(int token) const;
    const std::map<int, QString>& languages() const { return m_languages; }

    // The text of the ordinary tokens among `tokens`, their bytes read together as UTF-8, so a
    // character split over two tokens survives; special tokens leave nothing.
    QString text(const std::vector<int>& tokens) const;
    QByteArray bytes(int token) const;

private:
    std::vector<QByteArray> m_tokens;
    std::map<int, QString> m_languages;
    std::map<QString, int> m_languageTokens;
    int m_vocabularySize = 0;
    int m_endOfText = -1;
    int m_startOfTranscript = -1;
    int m_transcribe = -1;
    int m_translate = -1;
    int m_noSpeech = -1;
    int m_noTimestamps = -1;
    int m_timestampBegin = -1;
    std::optional<int> m_blank;
};
