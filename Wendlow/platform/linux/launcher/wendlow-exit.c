/* wendlow-exit: the shell's last image.
 *
 *   wendlow-exit STATUS MILLISECONDS PIDFD...
 *
 * Once the run is over and the server's stop with it, the shell ends its own processes
 * (WebKit's web and network processes) and execs this program, handing it a pidfd of each
 * (not closed on exec). The exec lets go of the shell's memory and closes its descriptors,
 * WebKit's connections among them, while those processes end: a process that large takes
 * about as long to tear down as they do, and this way the two run side by side instead of
 * one after the other. The process keeps its id, so it is still their parent and still the
 * program its launcher and the desktop are waiting for.
 *
 * It closes every other descriptor it may have been left with, waits until each process has
 * ended, at most MILLISECONDS, kills (SIGKILL) what is still running then and waits for that
 * too (at most a second), reaps them, and exits with STATUS. Nothing it was started for
 * outlives it. A quit asked for again meanwhile (SIGINT, SIGTERM, SIGHUP: a second Ctrl+C in
 * the terminal) does not cut the wait short: it is ignored, the wait being short and bounded.
 * It writes nothing, except when it is misused (status 2). At most MAX_PROCESSES pidfds. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_PROCESSES 64
#define KILL_WAIT_MS 1000

static long number(const char* text, const char* what, long most) {
    char* end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > most) {
        fprintf(stderr, "wendlow-exit: %s is not a number from 0 to %ld: %s\n", what, most, text);
        exit(2);
    }
    return value;
}

static int compare_fds(const void* left, const void* right) {
    int a = *(const int*)left;
    int b = *(const int*)right;
    return (a > b) - (a < b);
}

/* Every descriptor above the standard streams that is not one of the (sorted) pidfds. */
static void close_others(const int* fds, int count) {
    unsigned int from = 3;
    for (int i = 0; i < count; i++) {
        if ((unsigned int)fds[i] > from) syscall(SYS_close_range, from, (unsigned int)fds[i] - 1, 0U);
        if ((unsigned int)fds[i] + 1 > from) from = (unsigned int)fds[i] + 1;
    }
    syscall(SYS_close_range, from, ~0U, 0U);
}

static long long now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Waits until every pidfd still in `waiting` (fd >= 0) is readable (its process has ended), at
 * most `milliseconds`; returns how many are still running. */
static int await_ends(struct pollfd* waiting, int count, long milliseconds) {
    const long long deadline = now_ms() + milliseconds;
    int left = 0;
    for (int i = 0; i < count; i++) left += waiting[i].fd >= 0;
    while (left > 0) {
        long long remaining = deadline - now_ms();
        if (remaining <= 0) break;
        int ready = poll(waiting, (nfds_t)count, (int)remaining);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; ready > 0 && i < count; i++) {
            if (waiting[i].fd >= 0 && waiting[i].revents != 0) {
                waiting[i].fd = -1;
                left--;
            }
        }
    }
    return left;
}

int main(int argc, char** argv) {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    if (argc < 3 || argc - 3 > MAX_PROCESSES) {
        fprintf(stderr, "usage: wendlow-exit STATUS MILLISECONDS PIDFD... (at most %d)\n", MAX_PROCESSES);
        return 2;
    }
    const int status = (int)number(argv[1], "the status", 255);
    const long milliseconds = number(argv[2], "the time", 60000);
    const int count = argc - 3;
    int fds[MAX_PROCESSES];
    for (int i = 0; i < count; i++) {
        fds[i] = (int)number(argv[i + 3], "a pidfd", INT_MAX);
        if (fcntl(fds[i], F_GETFD) < 0) {
            fprintf(stderr, "wendlow-exit: %d is not an open descriptor\n", fds[i]);
            return 2;
        }
    }
    qsort(fds, (size_t)count, sizeof fds[0], compare_fds);
    close_others(fds, count);

    struct pollfd waiting[MAX_PROCESSES];
    for (int i = 0; i < count; i++) {
        waiting[i].fd = fds[i];
        waiting[i].events = POLLIN;
        waiting[i].revents = 0;
    }
    if (await_ends(waiting, count, milliseconds) > 0) {
        for (int i = 0; i < count; i++) {
            if (waiting[i].fd >= 0) syscall(SYS_pidfd_send_signal, waiting[i].fd, SIGKILL, NULL, 0U);
        }
        await_ends(waiting, count, KILL_WAIT_MS);
    }
    for (int i = 0; i < count; i++) {
        siginfo_t info;
        memset(&info, 0, sizeof info);
        waitid((idtype_t)P_PIDFD, (id_t)fds[i], &info, WEXITED | WNOHANG);
    }
    return status;
}
