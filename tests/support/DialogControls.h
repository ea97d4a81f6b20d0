#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QSpinBox>

// The controls of a dialog, found as a user finds them: by their labels and texts. Each throws
// std::invalid_argument when the dialog has no such control.

// The field that the label names (its buddy).
QLineEdit& Field(QDialog& dialog, const QString& sLabel);
// The number field that the label names.
QSpinBox& NumberField(QDialog& dialog, const QString& sLabel);
// The "..." button beside the field that the label names.
QAbstractButton& BrowseButton(QDialog& dialog, const QString& sLabel);
// OK, Cancel and the like in the dialog's button row.
QAbstractButton& DialogButton(QDialog& dialog, QDialogButtonBox::StandardButton which);
