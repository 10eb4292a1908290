#pragma once

#include <QWidget>

class AppModel;

// The bar meter of the recording level that the main window draws while recording.
class MicrophoneMeter : public QWidget {
    Q_OBJECT
public:
    explicit MicrophoneMeter(AppModel* model, QWidget* parent = nullptr);
};
