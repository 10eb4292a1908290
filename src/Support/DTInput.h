#pragma once

class QLineEdit;

// Gives a text field the windows' look: 15 px text, 12 px padding, background colour,
// rounded line stroke. It follows appearance changes by itself.
void dtInput(QLineEdit* field);
