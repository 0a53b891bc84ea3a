// The yardstick of the browser host's start-up: a program that links QtCore only, makes its
// application object, reads one native-messaging frame and writes it back. Not a benchmark itself.
#include <QCoreApplication>
#include <cstring>
#include <unistd.h>

namespace {

bool readAll(char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::read(0, data, length);
        if (n <= 0) {
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quint32 length = 0;
    if (!readAll(reinterpret_cast<char*>(&length), 4)) {
        return 1;
    }
    QByteArray frame(4 + qsizetype(length), Qt::Uninitialized);
    std::memcpy(frame.data(), &length, 4);
    if (!readAll(frame.data() + 4, length)) {
        return 1;
    }
    return ::write(1, frame.constData(), size_t(frame.size())) == frame.size() ? 0 : 1;
}
