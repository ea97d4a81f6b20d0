/*
 * Opens the about dialog and checks its picture, its texts and its OK button; the picture is
 * judged by the colours of a few pixels.
 */
#include "window/AboutDialog.h"

#include "DialogControls.h"
#include "ModalDialog.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

namespace {

// True when the picture shows the poppy: red petals left and right of its dark centre.
bool ShowsThePoppy(const QImage& image) {
    auto isRed = [](const QColor& color) {
        return color.alpha() == 255 && color.red() > 150 && color.green() < 90 && color.blue() < 90;
    };
    // The width serves for both directions, so the picture is taken to be square. One of 48 pixels
    // is read at (16, 16), (24, 24) and (32, 32).
    const int iSize = image.width();
    const QColor centre = image.pixelColor(iSize / 2, iSize / 2);
    return isRed(image.pixelColor(iSize / 3, iSize / 3)) &&
           isRed(image.pixelColor(iSize * 2 / 3, iSize * 2 / 3)) && centre.lightness() < 100;
}

TEST(AboutDialog, ShowsThePoppyTheNameWithItsVersionAndASecondLine) {
    CAboutDialog aboutDlg;
    EXPECT_EQ(aboutDlg.windowTitle(), QStringLiteral("About KorvelWallServer"));
    QStringList texts;
    QPixmap icon;
    // A label with a pixmap is the picture, the others are text. Exactly two texts must remain
    // before they are indexed.
    for (const QLabel* pLabel : aboutDlg.findChildren<QLabel*>()) {
        if (pLabel->pixmap().isNull()) {
            texts.append(pLabel->text());
        } else {
            icon = pLabel->pixmap();
        }
    }
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("KorvelWallServer, Version 1.0"));
    EXPECT_FALSE(texts[1].isEmpty());
    EXPECT_GE(icon.width(), 16);
    EXPECT_TRUE(ShowsThePoppy(icon.toImage()));
}

TEST(AboutDialog, OkClosesIt) {
    CAboutDialog aboutDlg;
    // Neither Accepted nor Rejected, so a result that was never set cannot pass.
    int iResult = -1;
    WithModalDialog([&] { iResult = aboutDlg.exec(); },
                    [](QDialog& dialog) {
                        QAbstractButton& ok = DialogButton(dialog, QDialogButtonBox::Ok);
                        EXPECT_EQ(ok.text(), QStringLiteral("OK"));
                        ok.click();
                    });
    EXPECT_EQ(iResult, QDialog::Accepted);
    EXPECT_FALSE(aboutDlg.isVisible());
}

} // namespace
