#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// The release document the product site serves at "/downloads/latest.json".
struct PublicRelease {
    QString version;
    qint64 build = 0;
    QString downloadURL;

    // Strict decoding: one JSON object whose "version" is a string, "build" a whole number
    // and "downloadURL" a string; other keys are ignored. Throws DecodeError otherwise.
    static PublicRelease decode(const QByteArray& json);
    // Throws ReleaseRefused at the first rule the document breaks for a site at `base`.
    void validate(const QString& base) const;

    // The address of the Linux release archive of `version` on the site at `base`.
    static QString downloadAddress(const QString& base, const QString& version);

    bool operator==(const PublicRelease&) const = default;
};

struct ReleaseRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
