#pragma once

#include "Services/AudioInputs.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AppModel;
class ContentButton;
class LinkButton;
class MicrophonePicker;
class SegmentedPicker;
class ThemedLabel;

// The "Управление" tab: start at login, updates, the microphone and the card of setting rows.
class ControlTab : public QWidget {
    Q_OBJECT
public:
    // Where the device list and the default device's name come from: the audio server unless
    // a test or the rendering tool hands in its own.
    struct DeviceSource {
        std::function<QList<AudioInput>()> list;
        std::function<QString()> defaultName;
    };
    static void setDeviceSource(DeviceSource source);
    static DeviceSource deviceSource();

    explicit ControlTab(AppModel* model, QWidget* parent = nullptr);

    // The device list read again into the model.
    void refreshDevices();

signals:
    // The shortcut button: the window cancels a dictation and opens the editor.
    void shortcutRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildMicrophone();
    QWidget* buildRows();
    QWidget* row(const QString& title, const QString& detail, QWidget* control);
    QWidget* escBadge();
    void refreshMicrophones();
    void refreshRows();

    QPointer<AppModel> m_model;
    QString m_defaultName;
    MicrophonePicker* m_microphones = nullptr;
    LinkButton* m_refresh = nullptr;
    ContentButton* m_shortcut = nullptr;
    ThemedLabel* m_shortcutLabel = nullptr;
    SegmentedPicker* m_mode = nullptr;
    SegmentedPicker* m_language = nullptr;
    SegmentedPicker* m_appearance = nullptr;
};
