/*
 * Implements Pasteboard on Qt's application clipboard, always in the CLIPBOARD mode and never the
 * selection; general() hands every caller the one instance, created on its first call.
 */
#include "Platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

class ClipboardPasteboard final : public Pasteboard {
public:
    void clearContents() override { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }
    void setString(const QString& text) override { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }
    QString string() const override { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
};

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::general()
{
    static const auto shared = std::make_shared<ClipboardPasteboard>();
    return shared;
}
