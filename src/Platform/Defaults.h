#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

// The user-defaults store: the standard store or a named suite, each its own INI file in
// $XDG_CONFIG_HOME/com.korvena.dictaro/. Typed reads behave like the platform's: a missing
// key (or a value of another type) gives none, or false for a Boolean.
class Defaults {
public:
    static std::shared_ptr<Defaults> standard();
    static std::shared_ptr<Defaults> suite(const QString& name);
    ~Defaults();

    std::optional<QString> string(const QString& key) const;
    bool boolean(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    bool contains(const QString& key) const;

    // Object write: a string or a data value. Every write goes to disk at once and tells
    // whether it got there; a value that could not be written is still read back from the
    // store for as long as it lives, and the next write tries again to save it.
    bool setObject(const QString& key, const QVariant& value);
    bool setBool(const QString& key, bool value);
    bool remove(const QString& key);
    // Deletes the whole store (throw-away suites of tests).
    void removeAll();

    QString fileName() const;

private:
    explicit Defaults(const QString& fileName);
    bool write();
    std::unique_ptr<QSettings> m_settings;
};
