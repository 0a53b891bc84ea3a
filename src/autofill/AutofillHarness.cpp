/*
 * Runs one autofill request from dispatch to answer without a real host around it. run() creates
 * the context and controller and dispatches the request; a chooser is made only if the controller
 * asks for an interface. The chooser is then driven by a script or shown in a window supplied by
 * the host, until the context has an outcome. Harness errors become text in the result, while
 * other exceptions pass through to the caller.
 */
#include "autofill/AutofillHarness.h"

#include "autofill/AutofillExtensionContext.h"
#include "autofill/AutofillHarnessError.h"
#include "autofill/CredentialProviderViewController.h"
#include "autofill/chooser/AutofillChooser.h"

#include <QCoro/QCoroSignal>
#include <memory>

namespace AutofillHarness {

namespace {

// One step of the script on the chooser; throws when the chooser cannot take it now.
QCoro::Task<> perform(AutofillChooser& chooser, const AutofillScript::Step& step)
{
    using Action = AutofillScript::Step::Action;
    // Builds the exception with the step as it was written in the script, so the message can point
    // to it; the cases below do the throwing.
    const auto impossible
        = [&step] { return AutofillHarnessException(AutofillHarnessError::impossibleStep, step.written); };
    switch (step.action) {
    case Action::unlock: {
        if (chooser.state() != AutofillChooser::State::locked) {
            throw impossible();
        }
        auto unlocking = chooser.unlock();
        co_await unlocking;
        break;
    }
    case Action::search:
        if (chooser.state() != AutofillChooser::State::list) {
            throw impossible();
        }
        chooser.setSearch(step.text);
        break;
    case Action::choose: {
        const QList<AutofillChooser::Row> rows = chooser.rows();
        // Rows in a script count from 1. With three rows, row 3 picks index 2 and row 4 is
        // refused.
        if (chooser.state() != AutofillChooser::State::list || step.row > rows.size()) {
            throw impossible();
        }
        chooser.choose(rows.at(step.row - 1));
        break;
    }
    case Action::save:
        if (chooser.state() != AutofillChooser::State::registration) {
            throw impossible();
        }
        chooser.save();
        break;
    // The one step that is accepted in any state.
    case Action::cancel:
        chooser.cancel();
        break;
    }
}

QCoro::Task<> drive(AutofillChooser& chooser, AutofillExtensionContext& context, const AutofillScript& script)
{
    // The chooser unlocks as soon as it is shown.
    auto appearing = chooser.unlock();
    co_await appearing;
    for (const AutofillScript::Step& step : script.steps) {
        // Once the request has an answer the remaining steps are skipped, which is not an error.
        // Running out of steps without an answer is.
        if (context.ended()) {
            break;
        }
        auto performing = perform(chooser, step);
        co_await performing;
    }
    if (!context.ended()) {
        throw AutofillHarnessException(AutofillHarnessError::unfinished);
    }
}

} // namespace

// The request is taken by value and so lives in the coroutine. The platform and pasteboard are
// references and must outlive the returned task.
QCoro::Task<Result> run(AutofillRequest request, Platform& platform, Pasteboard& pasteboard, Host host)
{
    AutofillExtensionContext context;
    CredentialProviderViewController controller(platform, pasteboard, context, request.oneTimeCodeCredentials);
    std::unique_ptr<AutofillChooser> chooser;
    std::unique_ptr<QWidget> window; // goes before the chooser it shows
    // Must be set before dispatch, which may call it at once. If the request is answered without
    // an interface, chooser stays null and the block below is skipped.
    controller.onShowInterface = [&] { chooser = std::make_unique<AutofillChooser>(controller); };
    request.dispatch(controller);

    Result result;
    try {
        if (!context.ended() && chooser) {
            if (host.script) {
                auto driving = drive(*chooser, context, *host.script);
                co_await driving;
            } else if (host.showWindow) {
                window = host.showWindow(*chooser);
                // Waiting for requestEnded after it has been emitted would never finish, because
                // the signal comes only once.
                if (!context.ended()) { // an unlock without a prompt may have answered already
                    auto ending = qCoro(&context, &AutofillExtensionContext::requestEnded);
                    co_await ending;
                }
            } else {
                throw AutofillHarnessException(AutofillHarnessError::noWindow);
            }
        }
    } catch (const AutofillHarnessException& error) {
        result.error = error.message();
    }
    // An error leaves the outcome empty, even if the context holds one. With neither an error nor
    // an outcome, the request is reported as unfinished.
    if (result.error.isEmpty()) {
        result.outcome = context.outcome();
        if (!result.outcome) {
            result.error = userMessage(AutofillHarnessError::unfinished);
        }
    }
    result.ignoredAnswers = context.ignoredAnswers();
    co_return result;
}

} // namespace AutofillHarness
