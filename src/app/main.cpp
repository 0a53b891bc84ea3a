#include "shell/ShareAcceptance.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QStringLiteral("--accept-share")) {
        return acceptShareFromCommandLine(arguments.at(2));
    }
    QTextStream(stdout) << QStringLiteral("QLT Pass: 창은 아직 만들어지지 않았어요.") << Qt::endl;
    return 0;
}
