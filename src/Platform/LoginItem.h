#pragma once

#include <QString>

// One application's entry in the desktop's start-at-login list. On Linux the list is
// freedesktop autostart: one entry file per application in $XDG_CONFIG_HOME/autostart/,
// read by every desktop session at login (the Xdg backend).
class LoginItem {
public:
    enum class State {
        absent, // no entry, or one switched off by Hidden=true / X-GNOME-Autostart-enabled=false
        enabled, // an entry that the session starts
        missing, // the program the entry or the application names cannot be found
    };

    // `id` names the entry file ("<id>.desktop"); `executable` is the program it starts.
    LoginItem(QString id, QString executable);

    QString entryPath() const;
    State state() const;
    // Writes the entry (starting the executable with `argument`); returns "" or the reason
    // the write failed.
    QString add(const QString& name, const QString& argument) const;
    // Removes the entry; returns "" or the reason it could not be removed.
    QString remove() const;

    // A program path as one Exec argument: quoted, with the characters the format reserves
    // escaped, whenever it holds anything but plain path characters.
    static QString execArgument(const QString& program);

private:
    QString m_id;
    QString m_executable;
};
