#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream(stdout) << QStringLiteral("QLT Pass: 창은 아직 만들어지지 않았어요.") << Qt::endl;
    return 0;
}
