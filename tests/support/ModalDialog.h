#pragma once

#include <functional>

class QDialog;

// Calls open(), which shows a modal dialog and returns once it is closed, and runs inside(dialog)
// from within the dialog's modal loop. A dialog that inside leaves open is rejected, so a failed
// check never leaves the test waiting. Fails the test when no modal dialog appears.
void WithModalDialog(const std::function<void()>& open,
                     const std::function<void(QDialog&)>& inside);
