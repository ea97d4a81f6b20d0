/*
 * Finds a dialog's controls by what identifies them to a user, searching all its descendants, and
 * hands back references to widgets that the dialog still owns.
 */
#include "DialogControls.h"

#include <QLabel>
#include <QPushButton>

#include <stdexcept>

QLineEdit& Field(QDialog& dialog, const QString& sLabel) {
    for (const QLabel* pLabel : dialog.findChildren<QLabel*>()) {
        if (pLabel->text() == sLabel) {
            // The cast gives null for a missing buddy or one of another type, and the search then
            // goes on, so a second label with the same text can still match.
            if (auto* pEdit = qobject_cast<QLineEdit*>(pLabel->buddy())) {
                return *pEdit;
            }
        }
    }
    throw std::invalid_argument("no field labelled " + sLabel.toStdString());
}

QSpinBox& NumberField(QDialog& dialog, const QString& sLabel) {
    for (const QLabel* pLabel : dialog.findChildren<QLabel*>()) {
        if (pLabel->text() == sLabel) {
            if (auto* pNumber = qobject_cast<QSpinBox*>(pLabel->buddy())) {
                return *pNumber;
            }
        }
    }
    throw std::invalid_argument("no number field labelled " + sLabel.toStdString());
}

// Goes by the accessible name, since the text "..." cannot tell one such button from another. For
// the label "File" it looks for "Browse: File", matched exactly.
QAbstractButton& BrowseButton(QDialog& dialog, const QString& sLabel) {
    for (QAbstractButton* pButton : dialog.findChildren<QAbstractButton*>()) {
        if (pButton->accessibleName() == QStringLiteral("Browse: ") + sLabel) {
            return *pButton;
        }
    }
    throw std::invalid_argument("no browse button for " + sLabel.toStdString());
}

QAbstractButton& DialogButton(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    const auto* pButtons = dialog.findChild<QDialogButtonBox*>();
    // button() gives null when the row lacks that standard button, so a missing row and a missing
    // button end in the same exception.
    QPushButton* pButton = pButtons != nullptr ? pButtons->button(which) : nullptr;
    if (pButton == nullptr) {
        throw std::invalid_argument("no such button in the dialog's button row");
    }
    return *pButton;
}
