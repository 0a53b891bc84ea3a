/*
 * Turns a harness error into the Korean sentence shown to the user, and builds the exception that
 * carries that sentence together with the enum value.
 */
#include "autofill/AutofillHarnessError.h"

QString userMessage(AutofillHarnessError error)
{
    // Without a default case, a compiler that checks enum switches can report an enumerator added
    // without a message.
    switch (error) {
    case AutofillHarnessError::unknownArgument:
        return QStringLiteral("모르는 인자예요. 사용법은 --help로 볼 수 있어요.");
    case AutofillHarnessError::unreadableRequest:
        return QStringLiteral("요청 문서를 읽을 수 없어요.");
    case AutofillHarnessError::requestTooLarge:
        return QStringLiteral("요청 문서가 너무 커요. 1 MiB까지 받아요.");
    case AutofillHarnessError::unknownEntryPoint:
        return QStringLiteral("모르는 진입점이에요.");
    case AutofillHarnessError::badField:
        return QStringLiteral("요청의 항목이 없거나 형식이 맞지 않아요.");
    case AutofillHarnessError::badScript:
        return QStringLiteral("스크립트를 읽을 수 없어요.");
    case AutofillHarnessError::impossibleStep:
        return QStringLiteral("스크립트의 이 단계는 지금 할 수 없어요.");
    case AutofillHarnessError::unfinished:
        return QStringLiteral("스크립트가 끝났지만 요청이 끝나지 않았어요.");
    case AutofillHarnessError::noWindow:
        return QStringLiteral("선택 창을 띄울 수 없어요. 화면이 없으면 --script로 실행해 주세요.");
    }
    // Reached just for a value outside the enumerators; the message is then empty.
    return {};
}

// For badField with the detail "type" the message ends in " (type)"; an empty detail adds no
// brackets.
AutofillHarnessException::AutofillHarnessException(AutofillHarnessError error, const QString& detail)
    : QltError("AutofillHarnessError", int(error),
        detail.isEmpty() ? userMessage(error) : userMessage(error) + QStringLiteral(" (") + detail + QLatin1Char(')'))
    , m_error(error)
{ }
