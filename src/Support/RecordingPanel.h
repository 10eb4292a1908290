#pragma once

class AppModel;

// The floating recording panel. Its window is made the first time it is shown and then
// reused; hiding orders it out and drops its content.
class RecordingPanel {
public:
    RecordingPanel();
    virtual ~RecordingPanel();
    virtual void show(AppModel* model);
    virtual void hide();
};
