#pragma once

class QPushButton;

// A button that throws something away never answers Return. Qt makes every push button in a dialog
// an auto-default one, which takes Return while it has the focus, and the first such button in the
// focus chain becomes the default when the dialog shows without one.
namespace DestructiveButton {

void keepFromReturn(QPushButton* button);

} // namespace DestructiveButton
