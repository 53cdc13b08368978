/* A shell's stand-in for the tests of the exit program:
 *
 *   exit_parent EXIT_PROGRAM STATUS MILLISECONDS CHILD...
 *
 * starts a child for each CHILD, says "child PID" for each on standard output, and execs
 * EXIT_PROGRAM STATUS MILLISECONDS with a pidfd of each child, as the shell does. A CHILD is
 *   ends        ends by itself a moment later (0.2 s);
 *   connected   waits for the end of a connection whose other end its parent holds, left
 *               open on exec as a careless library would leave it, then says "eof PID";
 *   stubborn    ignores SIGTERM and never ends by itself.
 * A child started after a connected one holds that connection too: a connected child comes
 * last. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define MAX_CHILDREN 16

int main(int argc, char** argv) {
    if (argc < 4 || argc - 4 > MAX_CHILDREN) return 2;
    char* arguments[3 + MAX_CHILDREN + 1] = {argv[1], argv[2], argv[3]};
    char numbers[MAX_CHILDREN][16];
    for (int i = 4; i < argc; i++) {
        int connection[2] = {-1, -1};
        if (strcmp(argv[i], "connected") == 0 && socketpair(AF_UNIX, SOCK_STREAM, 0, connection) != 0) return 2;
        fflush(stdout);
        pid_t child = fork();
        if (child < 0) return 2;
        if (child == 0) {
            if (strcmp(argv[i], "ends") == 0) {
                struct timespec moment = {0, 200 * 1000 * 1000};
                nanosleep(&moment, NULL);
            } else if (strcmp(argv[i], "connected") == 0) {
                close(connection[0]);
                char byte;
                while (read(connection[1], &byte, 1) > 0) {}
                printf("eof %d\n", (int)getpid());
                fflush(stdout);
            } else {
                signal(SIGTERM, SIG_IGN);
                for (;;) pause();
            }
            _exit(0);
        }
        if (connection[1] >= 0) close(connection[1]);
        int pidfd = (int)syscall(SYS_pidfd_open, child, 0U);
        if (pidfd < 0 || fcntl(pidfd, F_SETFD, 0) != 0) return 2;
        snprintf(numbers[i - 4], sizeof numbers[i - 4], "%d", pidfd);
        arguments[i - 1] = numbers[i - 4];
        printf("child %d\n", (int)child);
    }
    fflush(stdout);
    execv(argv[1], arguments);
    return 2;
}
