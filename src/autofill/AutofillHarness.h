#pragma once

#include "autofill/AutofillOutcome.h"
#include "autofill/AutofillRequest.h"
#include "autofill/AutofillScript.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AutofillChooser;
class Pasteboard;
struct Platform;

// Runs one request document the way the system would: one controller, one entry point, and, when
// the request needs the user, the chooser, driven by a script or shown in a window, until the request
// ends. Used by qltpass-autofill and by the tests.
namespace AutofillHarness {

struct Host
{
    // Headless: the steps a user takes. Without a script the chooser is shown with `showWindow`.
    std::optional<AutofillScript> script;
    // Makes and shows the chooser's window (which starts the unlock itself); the run owns it and
    // closes it before the chooser goes. Needed only without a script.
    std::function<std::unique_ptr<QWidget>(AutofillChooser&)> showWindow;
};

struct Result
{
    std::optional<AutofillOutcome> outcome;
    QString error; // the harness could not run the request to its end
    int ignoredAnswers = 0; // answers after the first; always 0 in a sound run

    friend bool operator==(const Result&, const Result&) = default;
};

// The layers and the pasteboard must outlive the task.
QCoro::Task<Result> run(AutofillRequest request, Platform& platform, Pasteboard& pasteboard, Host host);

} // namespace AutofillHarness
