#pragma once

#include "Services/LocalModelChoice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// A model's file list, shipped with the application as a resource.
struct ModelManifest {
    struct File {
        QString path;
        QString url;
        int64_t size = 0;
        QString hash;
        bool sha256 = true;
        bool operator==(const File&) const = default;
    };

    QString id;
    QString revision;
    QString tokenizerRevision;
    QList<File> files;

    bool operator==(const ModelManifest&) const = default;

    // Strict decoding: every key required with its type, other keys ignored. Throws.
    static ModelManifest decode(const QByteArray& json);
    QByteArray encode() const;
    // The manifest that ships with the application for `model`. Throws.
    static ModelManifest bundled(LocalModelChoice model);
    // Resource name of a model's manifest ("LocalModel", "ParakeetModel", "GigaAMModel").
    static QString resourceName(LocalModelChoice model);
};
