#pragma once

#include "Support/ThemedLabel.h"

class QTextLayout;

// A text the user typed, on as many lines as it needs: it breaks at spaces and, where one
// word is longer than the line, inside the word, so that no text can make its page wider
// than the window. Up to `preferredChars` average characters it asks for one line.
class WrappingLabel : public ThemedLabel {
    Q_OBJECT
public:
    WrappingLabel(qreal pixelSize, QFont::Weight weight, Color color, int preferredChars, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Breaks the text into lines of `width`; answers the height they take.
    qreal layOut(QTextLayout& layout, qreal width) const;
    int naturalWidth() const;
    int m_preferredChars;
};
