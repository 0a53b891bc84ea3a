#include "hostlaunch/WindowSession.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace WindowSession {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    if (!hasDisplay()) {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    QByteArrayList platforms = qgetenv("QT_QPA_PLATFORM").split(';');
    platforms.removeAll(QByteArray());
    for (const char* fallback : {"xcb", "offscreen"}) {
        if (!platforms.contains(fallback)) {
            platforms << fallback;
        }
    }
    qputenv("QT_QPA_PLATFORM", platforms.join(';'));
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslations();
    return app;
}

bool canShowWindows()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return false;
    }
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

bool installQtTranslations()
{
    static QTranslator* installed = nullptr;
    if (installed) {
        return true;
    }
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator.get())) {
        return false;
    }
    installed = translator.release();
    return true;
}

} // namespace WindowSession
