/* A child for the stress test of the output order: writes a burst of N bytes (default
 * 200,000, in lines of 100 bytes) to standard output, then one last line, then ends at once
 * with _exit, without flushing anything or waiting for the reader. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void write_all(const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            _exit(2);
        }
        data += written;
        size -= (size_t)written;
    }
}

int main(int argc, char** argv) {
    size_t size = argc > 1 ? strtoul(argv[1], NULL, 10) : 200000;
    char* burst = malloc(size > 0 ? size : 1);
    if (burst == NULL) return 2;
    for (size_t i = 0; i < size; ++i) burst[i] = (i % 100 == 99) ? '\n' : 'x';
    write_all(burst, size);
    static const char last[] = "last line\n";
    write_all(last, sizeof last - 1);
    _exit(0);
}
