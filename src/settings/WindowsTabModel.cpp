#include "settings/WindowsTabModel.h"

#include "link/ConnectionCode.h"
#include "link/WindowsKeyStore.h"
#include "link/WindowsLink.h"
#include "link/WindowsRelay.h"
#include "platform/Clock.h"
#include "settings/KoreanDates.h"

#include <QTextBoundaryFinder>

namespace {

qsizetype perceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

} // namespace

WindowsTabModel::WindowsTabModel(WindowsKeyStore& keys, WindowsRelay& relay, WindowsLink& link, Clock& clock)
    : m_keys(keys)
    , m_relay(relay)
    , m_link(link)
    , m_clock(clock)
{ }

bool WindowsTabModel::isSetUp() const
{
    return m_keys.windowsKeys().has_value();
}

QString WindowsTabModel::footer() const
{
    return QStringLiteral("바뀔 때마다 이 비밀번호로 잠근 사본을 ") + m_relay.relayUrl(QStringLiteral("snap")).host()
        + QStringLiteral(" 에 올려요. 나스에는 잠긴 파일만 있어요. 윈도우 앱에는 처음 한 번 연결 코드와 이 "
                         "비밀번호를 넣으면 돼요.");
}

bool WindowsTabModel::canSetUp(const QString& password, const QString& again, const QString& code)
{
    return perceivedLength(password) >= minimumPasswordLength && password == again
        && !trimmedConnectionCode(code).isEmpty();
}

QCoro::Task<bool> WindowsTabModel::setUp(QString password, QString code)
{
    auto setting = m_link.setWindowsPassword(std::move(password), std::move(code));
    co_return co_await setting;
}

QString WindowsTabModel::connectionCode() const
{
    return m_keys.connectionCode();
}

QString WindowsTabModel::lastSent() const
{
    const std::optional<Date> sent = m_relay.lastWindowsUpload();
    return sent ? KoreanDates::relative(*sent, m_clock.now()) : QStringLiteral("아직");
}

std::optional<QString> WindowsTabModel::uploadError() const
{
    return m_relay.windowsUploadError();
}

QCoro::Task<> WindowsTabModel::sendNow()
{
    auto uploading = m_relay.uploadSnapshot();
    co_await uploading;
}

void WindowsTabModel::unlink()
{
    m_link.unlinkWindows();
}
