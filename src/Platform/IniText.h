#pragma once

#include <QByteArray>
#include <QSettings>

// The text of an INI settings file as QSettings::IniFormat writes and reads it: sections for
// the key's first path part ("[General]" for none), keys escaped with %XX, values escaped and
// quoted as Qt does, data as "@ByteArray(…)", lists split at unquoted commas. Files written by
// either side read the same on the other; the store writes through this text so that it can
// check every byte of it on its way to the disk.
namespace IniText {

// Every key that can be read; false when some line could not be.
bool parse(const QByteArray& text, QSettings::SettingsMap& map);
QByteArray compose(const QSettings::SettingsMap& map);

} // namespace IniText
