/*
 * Builds a WhisperTokenizer from JSON holding a "tokens" array of base64 byte strings and a
 * "specials" object mapping names to ids, and rejects any malformed input with LocalFailure. load
 * reads the file under a size cap and hands the bytes to parse. parse fills the ordinary tokens
 * first, because their count fixes the only range the special ids may occupy. It then resolves the
 * control, no-speech, timestamp and language tokens by name. The later lookups only read the
 * vector and maps that parse filled.
 */
#include "Services/WhisperTokenizer.h"

#include "Base/LocalFailure.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <set>

namespace {

// The real vocabulary's file is under 1 MB; anything far larger is not one and is not read.
constexpr qint64 largestFile = 64 * 1024 * 1024;

// Every structural problem in the vocabulary ends here, so callers of load and parse see the same
// LocalFailure for any malformed file.
[[noreturn]] void broken()
{
    throw LocalFailure(QStringLiteral("Повреждён токенизатор Whisper"));
}

// Looks up a special token that decoding cannot do without; its absence fails the whole load
// instead of leaving the id at -1.
int requiredSpecial(const std::map<QString, int>& specials, const QString& name)
{
    const auto found = specials.find(name);
    if (found == specials.end())
        broken();
    return found->second;
}

// Names the index-th timestamp by its time with two decimals: index 0 gives <|0.00|>, index 3
// gives <|0.06|>, index 1500 gives <|30.00|>.
QString timestampName(int index)
{
    return QStringLiteral("<|%1|>").arg(index * WhisperTokenizer::secondsPerTimestamp, 0, 'f', 2);
}

} // namespace

WhisperTokenizer WhisperTokenizer::load(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened is reported as a SystemError with its path, unlike a file that
    // opens but holds no valid vocabulary.
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (file.size() > largestFile)
        broken();
    const QByteArray json = file.readAll();
    // readAll returns whatever it got when reading fails, so the error state is checked separately
    // rather than parsing a truncated buffer.
    if (file.error() != QFile::NoError)
        throw SystemError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return parse(json);
}

WhisperTokenizer WhisperTokenizer::parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        broken();
    const QJsonObject root = document.object();
    if (!root.value(QStringLiteral("tokens")).isArray() || !root.value(QStringLiteral("specials")).isObject())
        broken();

    WhisperTokenizer tokenizer;
    const QJsonArray tokens = root.value(QStringLiteral("tokens")).toArray();
    // An empty token list would make every id special, so it is refused.
    if (tokens.isEmpty())
        broken();
    tokenizer.m_tokens.reserve(static_cast<std::size_t>(tokens.size()));
    for (const QJsonValue& value : tokens) {
        if (!value.isString())
            broken();
        // AbortOnBase64DecodingErrors makes invalid base64 fail the decode instead of being
        // skipped; an empty decoded token is refused as well.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            broken();
        // Records the token that is exactly one space; if several are, the last one wins, and if
        // none is, blank() stays empty.
        if (decoded.decoded == " ")
            tokenizer.m_blank = static_cast<int>(tokenizer.m_tokens.size());
        tokenizer.m_tokens.push_back(decoded.decoded);
    }

    // Special ids follow the ordinary ones without a gap, so every id below the vocabulary
    // size means exactly one thing.
    const int ordinary = tokenizer.ordinaryCount();
    const QJsonObject specialObject = root.value(QStringLiteral("specials")).toObject();
    std::map<QString, int> specials;
    std::set<int> ids;
    for (auto entry = specialObject.begin(); entry != specialObject.end(); ++entry) {
        const double id = entry.value().toDouble(-1.0);
        // The id must be a whole number in [ordinary, ordinary + number of specials): with 50000
        // ordinary tokens and 1600 specials, valid ids are 50000 … 51599. Non-numbers fail the
        // isDouble test.
        if (!entry.value().isDouble() || id != std::floor(id) || id < ordinary || id >= ordinary + specialObject.size())
            broken();
        // Range plus uniqueness means the specials fill their range exactly, with no gaps and no
        // shared ids.
        if (!ids.insert(static_cast<int>(id)).second)
            broken();
        specials.emplace(entry.key(), static_cast<int>(id));
    }
    // JSON object keys are unique, so this equals one past the highest special id.
    tokenizer.m_vocabularySize = ordinary + static_cast<int>(specials.size());

    tokenizer.m_endOfText = requiredSpecial(specials, QStringLiteral("<|endoftext|>"));
    tokenizer.m_startOfTranscript = requiredSpecial(specials, QStringLiteral("<|startoftranscript|>"));
    tokenizer.m_transcribe = requiredSpecial(specials, QStringLiteral("<|transcribe|>"));
    tokenizer.m_translate = requiredSpecial(specials, QStringLiteral("<|translate|>"));
    tokenizer.m_noTimestamps = requiredSpecial(specials, QStringLiteral("<|notimestamps|>"));
    // Vocabularies before v3 call the no-speech token "nocaptions".
    tokenizer.m_noSpeech = specials.count(QStringLiteral("<|nospeech|>"))
        ? specials.at(QStringLiteral("<|nospeech|>"))
        : requiredSpecial(specials, QStringLiteral("<|nocaptions|>"));

    // isTimestamp only tests the range from timestampBegin, so every timestamp must sit on the
    // next consecutive id; one out of place fails the load.
    tokenizer.m_timestampBegin = requiredSpecial(specials, timestampName(0));
    for (int i = 1; i < timestampCount; ++i)
        if (requiredSpecial(specials, timestampName(i)) != tokenizer.m_timestampBegin + i)
            broken();

    // Any special named with two or three lowercase letters, such as <|ru|>, counts as a language;
    // control names are longer and timestamps contain digits, so neither matches.
    static const QRegularExpression languagePattern(QStringLiteral("^<\\|([a-z]{2,3})\\|>$"));
    for (const auto& [name, id] : specials) {
        const auto match = languagePattern.match(name);
        if (!match.hasMatch())
            continue;
        tokenizer.m_languages.emplace(id, match.captured(1));
        tokenizer.m_languageTokens.emplace(match.captured(1), id);
    }
    // detectLanguage starts from the first language, so a vocabulary with none is refused.
    if (tokenizer.m_languages.empty())
        broken();
    return tokenizer;
}

std::optional<int> WhisperTokenizer::languageToken(const QString& code) const
{
    const auto found = m_languageTokens.find(code);
    if (found == m_languageTokens.end())
        return std::nullopt;
    return found->second;
}

QString WhisperTokenizer::languageCode(int token) const
{
    const auto found = m_languages.find(token);
    return found == m_languages.end() ? QString() : found->second;
}

QByteArray WhisperTokenizer::bytes(int token) const
{
    // Special ids, negative ones included, have no bytes.
    return isSpecial(token) ? QByteArray() : m_tokens[static_cast<std::size_t>(token)];
}

QString WhisperTokenizer::text(const std::vector<int>& tokens) const
{
    // Bytes are joined before decoding, so a two-byte Cyrillic letter split across two tokens
    // becomes one character instead of two replacement characters.
    QByteArray utf8;
    for (const int token : tokens)
        if (!isSpecial(token))
            utf8 += m_tokens[static_cast<std::size_t>(token)];
    // Bytes that are not UTF-8 (a character cut off at the end of a window) become U+FFFD.
    return QString::fromUtf8(utf8);
}
