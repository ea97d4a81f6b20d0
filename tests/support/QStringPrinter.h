#pragma once

#include <QString>

#include <ostream>

// Lets GoogleTest print a QString in a failure message as its text.
inline void PrintTo(const QString& sText, std::ostream* pStream) {
    *pStream << '"' << sText.toStdString() << '"';
}
