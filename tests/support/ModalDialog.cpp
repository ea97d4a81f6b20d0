/*
 * Queues a zero timer before calling open(), so the dialog's own event loop runs the check while
 * open() is still blocked.
 */
#include "ModalDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

void WithModalDialog(const std::function<void()>& open,
                     const std::function<void(QDialog&)>& inside) {
    bool bShown = false;
    const QObject scope; // drops the check if open() never enters a modal loop
    QTimer::singleShot(0, &scope, [&] {
        const QPointer<QDialog> pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pDialog.isNull()) {
            return;
        }
        bShown = true;
        inside(*pDialog);
        // inside() may have closed or even deleted the dialog; the QPointer turns null on
        // deletion.
        if (pDialog && pDialog->isVisible()) {
            pDialog->reject();
        }
    });
    open();
    EXPECT_TRUE(bShown) << "no modal dialog was shown";
}
