#include "Scene.h"
#include "hostlaunch/WindowSession.h"
#include "items/look/SystemColor.h"
#include "platform/CommandLineHelp.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QTextStream>
#include <QWidget>
#include <memory>

// Renders every scene (or those named on the command line) into the folder given as the first
// argument. scripts/screenshots runs it under Xvfb with the Noto CJK fonts.
int main(int argc, char** argv)
{
    const QString usage = QStringLiteral("사용법: qlt-screenshots 폴더 [장면 이름...]");
    if (printHelpIfAsked(argc, argv, usage)) {
        return 0;
    }
    QApplication app(argc, argv);
    WindowSession::installQtTranslations();
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        err << usage << "\n";
        return 2;
    }
    const QDir out(args.first());
    QDir().mkpath(out.path());
    const QStringList only = args.mid(1);
    int written = 0;
    for (const Scene& scene : allScenes()) {
        if (!only.isEmpty() && !only.contains(scene.name)) {
            continue;
        }
        const QPalette light = QApplication::palette();
        if (scene.dark) {
            QApplication::setPalette(SystemColor::darkPalette());
        }
        std::unique_ptr<QWidget> widget(scene.make());
        if (!widget) {
            continue;
        }
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget.get())) {
            err << scene.name << ": 창이 나타나지 않았어요\n";
        }
        QTest::qWait(200); // let timers and queued layout settle before the grab
        const QString file = out.filePath(scene.name + QStringLiteral(".png"));
        if (!widget->grab().save(file)) {
            err << file << ": 저장하지 못했어요\n";
            return 1;
        }
        widget.reset();
        QApplication::setPalette(light);
        ++written;
    }
    QTextStream(stdout) << written << " pictures in " << out.path() << "\n";
    return 0;
}
