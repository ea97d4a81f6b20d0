#pragma once

#include <QIcon>

// The program's icon, a poppy, drawn from the SVG built into the program.
QIcon AppIcon();
