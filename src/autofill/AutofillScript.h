#pragma once

#include <QList>
#include <QString>

// What a user does in the chooser, written down for headless runs: steps separated by new lines
// or ";": "unlock" (the unlock button), "search TEXT" (the search field; "search" alone empties
// it), "choose N" (the N-th row of the list as shown, from 1), "save" (the save-passkey button),
// "cancel" ("취소").
struct AutofillScript
{
    struct Step
    {
        enum class Action
        {
            unlock,
            search,
            choose,
            save,
            cancel,
        };
        Action action = Action::unlock;
        QString text; // search
        int row = 0; // choose, from 1
        QString written; // the step as written, for messages

        friend bool operator==(const Step&, const Step&) = default;
    };

    QList<Step> steps;

    friend bool operator==(const AutofillScript&, const AutofillScript&) = default;

    // Throws AutofillHarnessException (badScript) on a step it does not know.
    static AutofillScript parse(const QString& text);
};
