#pragma once

#include <QWidget>

class AppModel;

// The first-run checklist: model, microphone, text insertion, then a practice text.
class SetupGuide : public QWidget {
    Q_OBJECT
public:
    explicit SetupGuide(AppModel* model, QWidget* parent = nullptr);
};
