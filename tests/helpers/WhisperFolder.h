#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

// A Whisper model folder for tests, in the real files' formats: a tokenizer with the 256 byte
// tokens, a few words and every special token of Whisper v3's layout (three languages), a
// triangular 128-band mel filter bank, and two small TorchScript modules of the real contract
// (2 decoder layers, 2 heads of width 4) whose answers follow a script.
//
// The encoder hands each 20 ms frame's mean log-mel value on; the decoder reads them from the
// cross-attention keys to find where the window is loud. Every key and value the decoder
// writes into its cache carries the token fed and its position; a decoder that finds the
// cache out of order, the prompt not [start of transcript, language, transcribe] or the
// language not the expected one answers `wrong` instead of its script.
namespace WhisperTokens {
inline constexpr int space = 32;
inline constexpr int question = 63; // "?"
inline constexpr int privet = 256; // " привет"
inline constexpr int mir = 257; // " мир"
inline constexpr int hello = 258; // " hello"
inline constexpr int world = 259; // " world"
inline constexpr int dot = 260; // "."
inline constexpr int ordinary = 261;
inline constexpr int endOfText = 261;
inline constexpr int startOfTranscript = 262;
inline constexpr int english = 263;
inline constexpr int russian = 264;
inline constexpr int german = 265;
inline constexpr int translate = 266;
inline constexpr int transcribe = 267;
inline constexpr int startOfLm = 268;
inline constexpr int startOfPrevious = 269;
inline constexpr int noSpeech = 270;
inline constexpr int noTimestamps = 271;
inline constexpr int timestampBegin = 272;
inline constexpr int vocabulary = timestampBegin + 1501;
inline constexpr int wrong = question;
// Script entries that stand for the timestamp where the window's loud part begins or ends.
inline constexpr int speechStart = -3;
inline constexpr int speechEnd = -1;

inline constexpr int timestamp(double seconds)
{
    return timestampBegin + int(seconds / 0.02 + 0.5);
}
} // namespace WhisperTokens

// One answer of the decoder: `token` (or speechStart / speechEnd) as its best score, tied
// with the `spread` tokens that follow it, everything else far below.
struct WhisperStep {
    int token = WhisperTokens::endOfText;
    int spread = 0;
};

struct WhisperDecoderScript {
    // The steps of the first, second … attempt at each window; the last repeats for any further
    // attempt. After its steps, an attempt ends with the end of text.
    std::vector<std::vector<WhisperStep>> attempts;
    // The scores at the start of transcript; empty: all 0 except the no-speech token at −10.
    std::vector<float> startScores;
    int expectedLanguage = WhisperTokens::russian;
    // The scores at the start of transcript for a window that begins with 0.1 s or more of
    // quiet; empty: the same as for any other.
    std::vector<float> quietStartScores;
};

class WhisperFolder {
public:
    WhisperFolder();

    QString path() const { return m_directory.path(); }
    QString filePath(const QString& name) const { return m_directory.filePath(name); }

    void write(const WhisperDecoderScript& script) const;
    void writeTokenizer(const QByteArray& json) const;
    void writeBytes(const QString& name, const QByteArray& bytes) const;
    // Replaces the decoder with a module of these methods.
    void writeDecoder(const std::string& source) const;

    static QByteArray tokenizerJson();
    static std::vector<float> melFilters();
    // Start-of-transcript scores with the given language scores and no-speech score.
    static std::vector<float> startScores(float english, float russian, float german, float noSpeech);

private:
    QTemporaryDir m_directory;
};
