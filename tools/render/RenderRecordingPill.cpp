// The recording pill in each phase the panel shows.

#include "RenderScene.h"

#include "Support/RecordingPill.h"

namespace {

// Stages the model for a pill scene: recording began 75 seconds ago, at the given level and phase.
// The image takes the pill panel's size over a transparent background, so only the pill's own
// shape shows.
QWidget* pill(RenderContext& c, DictationPhase phase, double level)
{
    StagedModel& model = c.model();
    model.setRecordingStarted(QDateTime::currentDateTime().addSecs(-75));
    model.setAudioLevel(level);
    model.setPhase(phase);
    c.size = RecordingPill::panelSize;
    c.background = Qt::transparent;
    return new RecordingPill(&model);
}

}

// Levels 0, 0.12 and 0.5 draw the recording pill silent, quiet and at a moderate level.
DICTARO_RENDER_SCENE("pill-recording-silent", [](RenderContext& c) { return pill(c, DictationPhase::recording, 0); });
DICTARO_RENDER_SCENE("pill-recording", [](RenderContext& c) { return pill(c, DictationPhase::recording, 0.5); });
DICTARO_RENDER_SCENE("pill-recording-quiet", [](RenderContext& c) { return pill(c, DictationPhase::recording, 0.12); });
DICTARO_RENDER_SCENE("pill-processing", [](RenderContext& c) { return pill(c, DictationPhase::processing, 0); });
DICTARO_RENDER_SCENE("pill-result", [](RenderContext& c) { return pill(c, DictationPhase::result, 0); });
