#pragma once

#include "Stores/DictationPanel.h"
#include "Support/RecordingPill.h"

#include <QPointer>
#include <memory>

class QWidget;

// The floating recording panel. Its window is made the first time it is shown and then
// reused; hiding orders it out and drops its content. It never takes the keyboard focus, so
// the field of the other application keeps it and receives the pasted text.
class RecordingPanel : public DictationPanel {
public:
    RecordingPanel();
    ~RecordingPanel() override;
    void show(AppModel* model) override;
    void hide() override;

    // The panel's window: none before the first show.
    QWidget* window() const { return m_window.get(); }

private:
    void place();
    void shape();

    std::unique_ptr<QWidget> m_window;
    QPointer<RecordingPill> m_pill;
    bool m_composited = false;
};
