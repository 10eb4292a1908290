#pragma once

#include "Platform/MLTensor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

// A GigaAM model folder for tests: a Hann window, a small triangular mel filter bank and a
// vocabulary in which token 1 + d spells the digit d, 11 is "▁" and 12 is "-", 13 and up are
// "t13", "t14"…; the model is whatever TorchScript a test writes into it.
class GigaAMFolder {
public:
    GigaAMFolder();

    QString path() const { return m_directory.path(); }
    QString filePath(const QString& name) const { return m_directory.filePath(name); }
    QStringList files() const;

    void writeBytes(const QString& name, const QByteArray& bytes) const;
    void writeFloats(const QString& name, const std::vector<float>& values) const;
    // Entries joined with line feeds, no final one.
    void writeVocabulary(const QStringList& entries) const;
    // Saves a module with this forward (and other methods) as the folder's TorchScript package;
    // each named tensor becomes a buffer of the module, `self.<name>`.
    void writeModel(const std::string& source, const std::vector<std::pair<std::string, MLTensor>>& buffers = {}) const;

    static QStringList defaultVocabulary();
    static std::vector<float> hannWindow();
    static std::vector<float> melFilters();

    // A TorchScript method `spell(self, text: str)` returning the scores and lengths that the
    // default vocabulary decodes to `text` (digits, spaces and "-"), a blank frame after each
    // character.
    static const std::string spellMethod;
    // forward() spelling the frame count the engine passed.
    static const std::string frameCountModel;

private:
    QTemporaryDir m_directory;
};
