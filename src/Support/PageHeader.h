#pragma once

#include <QWidget>

class QLabel;

// The title of a page with an optional explanatory line under it.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};
