#pragma once

#include "log/LogMessage.h"

#include <QColor>

// The colour a line of the level is shown in: red for an error, amber for a warning, and no colour
// of its own (invalid) for an info line, which keeps the widget's text colour. Dark enough to read
// on a light background.
QColor LevelColour(ELogLevel eLevel);

class QWidget;

// Sets the widget's text in the level's colour, or back to the application's text colour for it.
void ShowInLevelColour(QWidget& widget, ELogLevel eLevel);
