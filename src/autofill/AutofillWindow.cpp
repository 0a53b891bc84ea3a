/*
 * Builds the chooser's window as a plain widget under the given parent.
 */
#include "autofill/AutofillWindow.h"

AutofillWindow::AutofillWindow(AutofillChooser&, Platform&, QWidget* parent)
    : QWidget(parent)
{ }
