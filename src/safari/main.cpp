#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stderr) << QStringLiteral("qltpass-safari: 아직 요청을 처리할 수 없어요.") << Qt::endl;
    return 1;
}
