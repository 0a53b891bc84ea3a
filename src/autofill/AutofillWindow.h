#pragma once

#include <QWidget>

class AutofillChooser;
struct Platform;

// The chooser's window: locked view, save-passkey view or the list, as the chooser's state says.
class AutofillWindow : public QWidget
{
    Q_OBJECT

public:
    AutofillWindow(AutofillChooser& chooser, Platform& platform, QWidget* parent = nullptr);
};
