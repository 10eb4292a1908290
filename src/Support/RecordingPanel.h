#pragma once

#include "Stores/DictationPanel.h"

// The floating recording panel. Its window is made the first time it is shown and then
// reused; hiding orders it out and drops its content.
class RecordingPanel : public DictationPanel {
public:
    RecordingPanel();
    ~RecordingPanel() override;
    void show(AppModel* model) override;
    void hide() override;
};
