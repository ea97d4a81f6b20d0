/*
 * Lays out a fixed set of widgets once, in the constructor, and leaves nothing to update
 * afterwards; the dialog owns them as their parent.
 */
#include "window/AboutDialog.h"

#include "window/AppIcon.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>

CAboutDialog::CAboutDialog(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("About KorvelWallServer"));

    auto* pIcon = new QLabel(this);
    const int iIconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // Asks for the size the current style gives message box icons, so the picture matches the
    // platform's own boxes.
    pIcon->setPixmap(AppIcon().pixmap(iIconSize, iIconSize));
    pIcon->setAlignment(Qt::AlignTop);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pIcon, 0, 0, 2, 1);
    pLayout->addWidget(
        new QLabel(QStringLiteral("KorvelWallServer, Version %1").arg(KORVELWALL_VERSION), this), 0,
        1);
    pLayout->addWidget(
        new QLabel(QStringLiteral("Back-office server of the Korvel memorial wall"), this), 1, 1);
    pLayout->addWidget(pButtons, 2, 0, 1, 2);
    // Holds the dialog at the layout's size hint, so the user cannot resize it.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
}
