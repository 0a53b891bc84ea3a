#include "platform/desktop/SystemPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

SystemPasteboard::SystemPasteboard(QObject* parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::dataChanged, this, [this] {
        // Our own writes count once, in setSecretText.
        if (!m_writing) {
            ++m_changeCount;
            m_owned = false;
        }
    });
}

void SystemPasteboard::setSecretText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    m_writing = true;
    m_clipboard->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    ++m_changeCount;
    m_owned = true;
}

void SystemPasteboard::clearContents()
{
    if (!ownsContents()) {
        return;
    }
    m_writing = true;
    m_clipboard->clear(QClipboard::Clipboard);
    m_writing = false;
    ++m_changeCount;
    m_owned = false;
}

bool SystemPasteboard::ownsContents() const
{
    // Another program's write reaches us as a change we did not make; X11 also says who owns it.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !m_clipboard->ownsClipboard()) {
        return false;
    }
    return m_owned;
}
