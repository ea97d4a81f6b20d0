/*
 * Gives errors and warnings a fixed colour and other levels an invalid QColor.
 */
#include "LevelColours.h"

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
