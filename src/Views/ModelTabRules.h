#pragma once

#include "Services/LocalModelChoice.h"

#include <QString>

// What the settings model tab shows, as functions of the model's values.
namespace ModelTabRules {

// The display texts of one model, written out for each case.
struct ModelTexts {
    QString title; // picker
    QString sizeText; // picker and card
    QString shortName; // card
};
ModelTexts modelTexts(LocalModelChoice model);

// The row's second line, for a model that LocalSpeech::isInstalled or not.
QString presenceText(bool present);
// The row's accessible identifier.
QString rowIdentifier(LocalModelChoice model);

enum class CardState { downloading,
    installed,
    notInstalled };
// The first state that applies: the model operation flag, then the ready flag.
CardState cardState(bool downloading, bool installed);

// The whole part of the progress in per cent: 0.999 gives 99, never a premature 100.
// A value that is not a finite number shows as 0; one past the end as 100.
int wholePercent(double progress);
QString percentText(double progress);

// The second line of the installed card.
QString installedDetail(LocalModelChoice model);

// Why "Удалить модель" and the removal alert's "Удалить" are unavailable while the model
// refuses a removal (a dictation or another model operation under way).
QString removalBlockedText();

// The not-installed card in its plain and its interrupted look.
struct NotInstalledLook {
    QString symbol;
    bool orange = false; // the system orange; otherwise the accent
    QString title;
    QString detail;
    QString button;
};
NotInstalledLook notInstalledLook(LocalModelChoice model, bool downloadError);

// The notices document from the given resource path: its text, the fallback credit when the
// resource is missing, the empty text when it cannot be read as UTF-8.
QString modelNotices(const QString& resourcePath = QStringLiteral(":/MODEL-NOTICES.md"));
QString noticesFallback();

} // namespace ModelTabRules
