#include "Platform/Defaults.h"

#include "Platform/IniText.h"
#include "Platform/WholeFile.h"

#include <QDir>
#include <QFileDevice>
#include <QSettings>
#include <QStandardPaths>

namespace {

bool readIni(QIODevice& device, QSettings::SettingsMap& map)
{
    return IniText::parse(device.readAll(), map);
}

// QSettings renames its temporary file over the store only when this returns true; on a
// full disk its own INI writer returns true for bytes that never got there.
bool writeIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    return file && WholeFile::put(*file, IniText::compose(map));
}

// The text of QSettings::IniFormat, written by the store's own checked writer.
QSettings::Format checkedIni()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), readIni, writeIni);
    return format;
}

QString storeDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("com.korvena.dictaro"));
}

// A suite name becomes a file name; separators must not lead out of the store's folder.
QString safeFileName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name + QStringLiteral(".ini");
}

} // namespace

Defaults::Defaults(const QString& fileName)
    : m_settings(std::make_unique<QSettings>(fileName, checkedIni()))
{
}

Defaults::~Defaults() = default;

std::shared_ptr<Defaults> Defaults::standard()
{
    return std::shared_ptr<Defaults>(new Defaults(QDir(storeDirectory()).filePath(QStringLiteral("defaults.ini"))));
}

std::shared_ptr<Defaults> Defaults::suite(const QString& name)
{
    return std::shared_ptr<Defaults>(new Defaults(QDir(storeDirectory()).filePath(safeFileName(name))));
}

std::optional<QString> Defaults::string(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    if (value.typeId() == QMetaType::QStringList) {
        // QSettings splits an INI value at commas; the text itself is what was stored.
        return value.toStringList().join(QStringLiteral(", "));
    }
    return value.toString();
}

bool Defaults::boolean(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray)
        return false;
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    bool number = false;
    const double numeric = text.toDouble(&number);
    return number && numeric != 0;
}

std::optional<QByteArray> Defaults::data(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

bool Defaults::contains(const QString& key) const
{
    return m_settings->contains(key);
}

bool Defaults::setObject(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
    return write();
}

bool Defaults::setBool(const QString& key, bool value)
{
    m_settings->setValue(key, value);
    return write();
}

bool Defaults::remove(const QString& key)
{
    m_settings->remove(key);
    return write();
}

bool Defaults::write()
{
    // QSettings keeps the first error it met for the rest of its life, so after one failed
    // write every later one would look failed too, even once the file can be written again.
    // A fresh object on the same file starts clean; made before the old one goes, it shares
    // the file's cached entries, so the values not yet on disk stay readable and this sync
    // writes them along with the new one.
    if (m_settings->status() != QSettings::NoError) {
        auto fresh = std::make_unique<QSettings>(m_settings->fileName(), checkedIni());
        m_settings.swap(fresh);
    }
    m_settings->sync();
    return m_settings->status() != QSettings::AccessError;
}

void Defaults::removeAll()
{
    m_settings->clear();
    m_settings->sync();
    QFile::remove(m_settings->fileName());
}

QString Defaults::fileName() const
{
    return m_settings->fileName();
}
