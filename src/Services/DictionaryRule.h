#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

// One replacement rule of the personal dictionary.
struct DictionaryRule {
    QUuid id;
    QString heard;
    QString written;
    bool enabled = true;
    bool operator==(const DictionaryRule&) const = default;

    // The stored form under "local.dictionary": a compact JSON array, one object per rule.
    static QByteArray encodeList(const QList<DictionaryRule>& rules);
    // None when the data is not an array of complete, well-typed rule objects.
    static std::optional<QList<DictionaryRule>> decodeList(const QByteArray& data);

    // The stored list read rule by rule, so that one damaged rule costs only itself: every
    // rule that can be read, in order, and whether that was all of the data.
    struct Readable {
        QList<DictionaryRule> rules;
        bool whole = true;
    };
    static Readable decodeReadable(const QByteArray& data);
};

Q_DECLARE_METATYPE(DictionaryRule)
