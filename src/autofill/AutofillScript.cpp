/*
 * Splits the text at ";" and line breaks, turns each non-empty part into a step and throws at the
 * first bad one, so a caller gets a whole script or none. "unlock; choose 2" gives two steps.
 */
#include "autofill/AutofillScript.h"

#include "autofill/AutofillHarnessError.h"

#include <QRegularExpression>

AutofillScript AutofillScript::parse(const QString& text)
{
    AutofillScript script;
    static const QRegularExpression separators(QStringLiteral("[;\\n]"));
    for (const QString& part : text.split(separators)) {
        const QString written = part.trimmed();
        if (written.isEmpty()) {
            continue;
        }
        const qsizetype space = written.indexOf(QLatin1Char(' '));
        const QString verb = space < 0 ? written : written.left(space);
        const QString argument = space < 0 ? QString() : written.mid(space + 1).trimmed();
        Step step;
        step.written = written;
        // The verbs without a rule of their own must stand alone, so "save now" is refused.
        bool ok = argument.isEmpty();
        if (verb == u"unlock") {
            step.action = Step::Action::unlock;
        } else if (verb == u"save") {
            step.action = Step::Action::save;
        } else if (verb == u"cancel") {
            step.action = Step::Action::cancel;
        } else if (verb == u"search") {
            step.action = Step::Action::search;
            step.text = argument;
            ok = true;
        } else if (verb == u"choose") {
            step.action = Step::Action::choose;
            step.row = argument.toInt(&ok);
            // toInt clears ok for empty or non-numeric text, so "choose", "choose x" and "choose
            // 0" all fail.
            ok = ok && step.row >= 1;
        } else {
            ok = false;
        }
        if (!ok) {
            throw AutofillHarnessException(AutofillHarnessError::badScript, written);
        }
        script.steps.append(step);
    }
    return script;
}
