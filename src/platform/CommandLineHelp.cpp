/*
 * Recognises a lone help flag; with further arguments it prints nothing and leaves them to the
 * caller.
 */
#include "platform/CommandLineHelp.h"

#include <QTextStream>
#include <cstring>

bool printHelpIfAsked(int argc, char** argv, const QString& usage)
{
    if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) {
        return false;
    }
    QTextStream(stdout) << usage << Qt::endl;
    return true;
}
