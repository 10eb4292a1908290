#include "Support/RecordingPanel.h"

RecordingPanel::RecordingPanel() = default;
RecordingPanel::~RecordingPanel() = default;

void RecordingPanel::show(AppModel*) {}

void RecordingPanel::hide() {}
