/* The plain yardstick of the browser host's start-up: a C program that links the C library only,
 * reads one native-messaging frame and writes it back. Not a benchmark itself. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int readAll(char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = read(0, data, length);
        if (n <= 0) {
            return 0;
        }
        data += n;
        length -= (size_t)n;
    }
    return 1;
}

int main(void)
{
    uint32_t length = 0;
    if (!readAll((char*)&length, 4) || length > 64u * 1024 * 1024) {
        return 1;
    }
    char* frame = malloc(4 + (size_t)length);
    if (frame == NULL) {
        return 1;
    }
    memcpy(frame, &length, 4);
    if (!readAll(frame + 4, length)) {
        return 1;
    }
    return write(1, frame, 4 + (size_t)length) == (ssize_t)(4 + length) ? 0 : 1;
}
