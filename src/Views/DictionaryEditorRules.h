#pragma once

#include <QString>

// What the dictionary editor shows, as functions of its fields and the model's answer.
namespace DictionaryEditorRules {

// "Добавить" needs both fields to hold more than white space and line breaks.
bool canAdd(const QString& heard, const QString& written);

// The editor's three texts after an add: cleared when the model took the rule; otherwise the
// fields stay as typed and the refusal is shown until a later add succeeds.
struct EditorTexts {
    QString heard;
    QString written;
    QString error;
    bool operator==(const EditorTexts&) const = default;
};
EditorTexts afterAdd(const EditorTexts& before, bool accepted);
QString refusalMessage();

QString emptyListText();
// Said on the page while part of the stored dictionary could not be read; empty otherwise.
QString unreadableText(const QString& keptIn);
QString toggleName(const QString& heard);
QString removeName(const QString& heard);

} // namespace DictionaryEditorRules
