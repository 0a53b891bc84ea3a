/*
 * Picks the application class from the environment and loads Korean texts into a windowed one.
 * makeApplication() has to come first, since the platform check and the translators work on the
 * running application instance. canShowWindows() asks for the platform Qt really loaded, because a
 * set display variable does not prove that a display answers.
 */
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
    // Qt tries the listed platforms in order, so the fallbacks go last: "wayland" becomes
    // "wayland;xcb;offscreen", an unset variable "xcb;offscreen". QApplication reads the variable
    // while it is constructed, so it is set before that.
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
    // Each flag is set only on success: a failed load is tried again at the next call, an
    // installed catalogue is not installed twice.
    static bool qtInstalled = false;
    static bool ownInstalled = false;
    const auto install = [](const QString& name, const QString& folder) {
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator.get())) {
            return false;
        }
        // The application, its parent, deletes it from here on.
        QTranslator* const installed = translator.release();
        Q_UNUSED(installed);
        return true;
    };
    if (!qtInstalled) {
        qtInstalled = install(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    // Ours holds only the texts Qt's lacks; installed after it, it is asked first.
    if (!ownInstalled) {
        ownInstalled = install(QStringLiteral("qtbase_extra_ko"), QStringLiteral(":/translations"));
    }
    return qtInstalled;
}

} // namespace WindowSession
