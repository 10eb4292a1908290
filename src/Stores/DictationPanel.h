#pragma once

class AppModel;

// What the model needs of the floating recording panel: the user interface implements it,
// so the model never depends on a window. Shown when a dictation starts, hidden on cancel,
// on an empty result, on an error and shortly after a result.
class DictationPanel {
public:
    virtual ~DictationPanel() = default;
    virtual void show(AppModel* model) = 0;
    virtual void hide() = 0;
};
