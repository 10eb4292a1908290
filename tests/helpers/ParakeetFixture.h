#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

// A Parakeet model folder made of small TorchScript modules that follow the real modules'
// contract. The preprocessor gives one frame per 160 samples, the encoder writes each frame's
// index into its first channel, the decoder reports the last token and how many tokens it has
// taken (through its LSTM state), and the joint looks the answer up in a script.
struct ParakeetStep {
    int frame = 0;
    int emitted = 0; // tokens emitted before this question
    std::int64_t last = -1; // the token the decoder must have been given last; -1: not checked
    std::int64_t token = 0;
    int durationIndex = 0;
};

inline constexpr std::int64_t parakeetBlank = 8192;
// What the joint answers off the script: a token whose text marks the detour.
inline constexpr std::int64_t parakeetOffPath = 2;
// What it answers when the decoder was given the wrong token.
inline constexpr std::int64_t parakeetWrongLast = 1;

struct ParakeetFolderOptions {
    std::vector<ParakeetStep> steps;
    std::int64_t offPathToken = parakeetOffPath;
    int offPathDurationIndex = 1;
    int encoderTrim = 0; // frames the encoder reports fewer than it returns
    int tokenScores = int(parakeetBlank) + 1;
    QByteArray vocabulary; // empty: parakeetVocabulary()
};

// "0" … "8191" with texts "t<id>" except for the given ones.
QByteArray parakeetVocabulary(const std::map<std::int64_t, QString>& texts = {}, int count = 8192);
// The texts the default vocabulary gives the tokens used by the scripts.
const std::map<std::int64_t, QString>& parakeetTexts();
void writeParakeetFolder(const QString& directory, const ParakeetFolderOptions& options);
