#include "Stores/PublicRelease.h"

#include "BuildInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

namespace {

// Release archives are tarballs of the installed tree (see docs/installation-linux.md),
// one per processor architecture.
constexpr const char* artefactSuffix = "-linux-" DICTARO_ARCHITECTURE ".tar.gz";

} // namespace

PublicRelease PublicRelease::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ReleaseRefused("the release document is not a JSON object");
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue build = object.value(QStringLiteral("build"));
    const QJsonValue address = object.value(QStringLiteral("downloadURL"));
    if (!version.isString() || !address.isString() || !build.isDouble())
        throw ReleaseRefused("the release document misses a key or has one of another type");
    // JSON numbers arrive as doubles: only a whole number that an integer holds exactly
    // counts as a build number.
    const double number = build.toDouble();
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740991.0)
        throw ReleaseRefused("the build number is not a whole number");
    return PublicRelease{version.toString(), static_cast<qint64>(number), address.toString()};
}

void PublicRelease::validate(const QString& base) const
{
    if (build <= 0)
        throw ReleaseRefused("the build number is not positive");
    // Any decimal digit counts, not only ASCII ones, as in Unicode-aware regular expressions.
    static const QRegularExpression form(
        QStringLiteral("^\\d+\\.\\d+\\.\\d+$"), QRegularExpression::UseUnicodePropertiesOption);
    if (!form.match(version).hasMatch())
        throw ReleaseRefused("the version is not three groups of digits");
    if (downloadURL != downloadAddress(base, version))
        throw ReleaseRefused("the download address is not the site's archive of this version");
}

QString PublicRelease::downloadAddress(const QString& base, const QString& version)
{
    return base + QStringLiteral("/downloads/Diktaro-") + version + QLatin1String(artefactSuffix);
}
