#pragma once

#include <QWidget>

// One key of a shortcut, drawn as a small rounded key cap.
class ShortcutBadge : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutBadge(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The settings window draws one badge in the sidebar colour instead of the background.
    void setSidebarFill(bool sidebar);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_sidebar = false;
};
