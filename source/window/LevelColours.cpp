/*
 * Maps levels to text colours; Info gives an invalid one, meaning the default.
 */
#include "window/LevelColours.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

QColor LevelColour(ELogLevel eLevel) {
    switch (eLevel) {
    case ELogLevel::Error:
        return QColor(0xC0, 0x00, 0x00);
    case ELogLevel::Warning:
        return QColor(0xB0, 0x6A, 0x00);
    case ELogLevel::Info:
        break;
    }
    return QColor();
}

void ShowInLevelColour(QWidget& widget, ELogLevel eLevel) {
    const QColor colour = LevelColour(eLevel);
    QPalette palette = widget.palette();
    // Info takes the application's colour, since the widget's own palette may still hold that of
    // an earlier error.
    palette.setColor(QPalette::WindowText,
                     colour.isValid() ? colour
                                      : QApplication::palette(&widget).windowText().color());
    widget.setPalette(palette);
}
