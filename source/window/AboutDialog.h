#pragma once

#include <QDialog>

// The About box: the icon, the program's name and version, and an OK button.
class CAboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDialog(QWidget* pParent = nullptr);
};
