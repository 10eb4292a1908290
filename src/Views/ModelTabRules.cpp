/*
 * Pure functions that turn model values into the texts and states the model tab shows: each
 * model's display texts, the row identifier, the card's state, the percent text, the not-installed
 * card's look and the notices document. None keeps state; only modelNotices reads anything, a
 * file, and the rows and the notices sheet call these when they are built and refreshed.
 */
#include "Views/ModelTabRules.h"

#include <QFile>
#include <QStringDecoder>
#include <cmath>

namespace ModelTabRules {

ModelTexts modelTexts(LocalModelChoice model)
{
    switch (model) {
    case LocalModelChoice::whisper:
        return {QStringLiteral("Whisper Large v3 Turbo"), QStringLiteral("Около 630 МБ · многоязычный"),
            QStringLiteral("Whisper Turbo")};
    case LocalModelChoice::parakeet:
        return {QStringLiteral("Parakeet TDT 0.6B v3"), QStringLiteral("Около 632 МБ · 25 языков, включая русский"),
            QStringLiteral("Parakeet v3")};
    case LocalModelChoice::gigaam:
        return {QStringLiteral("GigaAM v3 E2E"), QStringLiteral("Около 442 МБ · русский, со знаками препинания"),
            QStringLiteral("GigaAM v3")};
    }
    // Reached only by a value outside the three cases; it gives three empty strings.
    return {};
}

QString presenceText(bool present)
{
    return present ? QStringLiteral("На компьютере") : QStringLiteral("Не скачана");
}

QString rowIdentifier(LocalModelChoice model)
{
    return QStringLiteral("model.") + rawValue(model);
}

CardState cardState(bool downloading, bool installed)
{
    // Downloading wins: true and true give downloading.
    if (downloading)
        return CardState::downloading;
    return installed ? CardState::installed : CardState::notInstalled;
}

int wholePercent(double progress)
{
    // NaN and the infinities fail isfinite and give 0, as does any value at or below 0.
    if (!std::isfinite(progress) || progress <= 0)
        return 0;
    if (progress >= 1)
        return 100;
    // The cast truncates toward zero: 0.4567 × 100 = 45.67 gives 45.
    return static_cast<int>(progress * 100);
}

QString percentText(double progress)
{
    return QString::number(wholePercent(progress)) + QStringLiteral("% файлов");
}

QString installedDetail(LocalModelChoice model)
{
    return model == LocalModelChoice::gigaam ? QStringLiteral("Русский язык · Локальное распознавание")
                                             : QStringLiteral("Мультиязычная модель · Локальное распознавание");
}

QString removalBlockedText()
{
    return QStringLiteral("Модель сейчас занята диктовкой или другой операцией. Удалить её можно, когда они закончатся.");
}

NotInstalledLook notInstalledLook(LocalModelChoice model, bool downloadError)
{
    // The interrupted look is the same for every model; only the plain look carries the model's
    // size text.
    if (downloadError)
        return {QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"), true, QStringLiteral("Загрузка прервана"),
            QStringLiteral("Файлы сохраняются. Можно повторить загрузку."), QStringLiteral("Повторить")};
    return {QStringLiteral("arrow.down.circle"), false, QStringLiteral("Установите локальную модель"),
        modelTexts(model).sizeText, QStringLiteral("Установить модель")};
}

QString noticesFallback()
{
    return QStringLiteral("Parakeet TDT 0.6B v3 by NVIDIA, licensed under CC BY 4.0; "
                          "TorchScript conversion by the Dictaro developers.");
}

QString modelNotices(const QString& resourcePath)
{
    // Three outcomes: a missing file gives the fallback credit; a file that will not open, or that
    // is not valid UTF-8, gives an empty string; otherwise the decoded text.
    QFile file(resourcePath);
    if (!file.exists())
        return noticesFallback();
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The whole file is decoded in one call, so the decoder's error flag covers all of it.
    const QString text = decoder.decode(file.readAll());
    return decoder.hasError() ? QString() : text;
}

} // namespace ModelTabRules
