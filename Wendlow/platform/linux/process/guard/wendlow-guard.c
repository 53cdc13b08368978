/* wendlow-guard: nothing of the server's process group outlives it.
 *
 *   wendlow-guard GRACE SHELL SHELL_FD
 *
 * The shell (pid SHELL) starts it as a child of its own, leading a process group of its own,
 * before it starts the server in that same group; SHELL_FD is the reading end of a pipe whose
 * writing end only the shell holds. The guard waits until
 *   - the shell writes to the pipe: the server has ended, and what it left of the group is
 *     to be stopped, or
 *   - the shell has closed the pipe or died (the pipe closes, and the death signal comes):
 *     the whole group is to be stopped, the server included;
 * then it sends SIGTERM to the group, waits until nothing but itself is left in it or GRACE
 * seconds have passed, sends SIGKILL to each process still in it, waits for them to be gone,
 * and exits: its end means the group's end. Leading the group, it keeps the group's id from
 * being taken by another group while it signals; since it is there before the server, no
 * moment exists in which the server runs unguarded. It writes nothing, except when it is
 * misused. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* How often the group is looked at while its members end. */
#define LOOK_INTERVAL_NS (5 * 1000 * 1000L)
#define DEATH_SIGNAL SIGUSR1
/* How long the guard waits for what it killed to be gone. */
#define KILL_WAIT_SECONDS 1.0

static long number(const char* text, const char* what) {
    char* end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0) {
        fprintf(stderr, "wendlow-guard: %s is not a number: %s\n", what, text);
        exit(2);
    }
    return value;
}

static double now_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Whether a zombie: it has ended and only waits to be reaped. */
static int ended(long pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1; /* gone meanwhile */
    char stat[512];
    ssize_t size = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (size <= 0) return 1;
    stat[size] = '\0';
    /* pid (comm) state ...; comm may hold anything up to the last ')'. */
    char* after = strrchr(stat, ')');
    return after != NULL && (after[2] == 'Z' || after[2] == 'X');
}

/* Whether a process other than this one, and not a zombie, is in the group. Every process
 * is asked for its group (one cheap call each); only members are looked at more closely. */
static int others_in_group(pid_t group) {
    pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == NULL) return 1; /* cannot tell: assume so, and let the grace period decide */
    int found = 0;
    struct dirent* entry;
    while (!found && (entry = readdir(proc)) != NULL) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char* end = NULL;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid == self) continue;
        if (getpgid((pid_t)pid) == group && !ended(pid)) found = 1;
    }
    closedir(proc);
    return found;
}

/* Waits until nothing but the guard is left in the group, or the deadline has passed;
 * returns whether the group is empty. */
static int wait_for_group(pid_t group, double deadline) {
    for (;;) {
        if (!others_in_group(group)) return 1;
        if (now_seconds() >= deadline) return 0;
        struct timespec pause = {0, LOOK_INTERVAL_NS};
        nanosleep(&pause, NULL);
    }
}

/* SIGKILL to every process still in the group but the guard, each through a pidfd opened
 * before its membership is checked, so that no signal reaches a process that merely took
 * over the number of one that has ended. */
static void kill_group_but_self(pid_t group) {
    pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == NULL) return;
    struct dirent* entry;
    while ((entry = readdir(proc)) != NULL) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char* end = NULL;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid == self || getpgid((pid_t)pid) != group) continue;
        int pidfd = (int)syscall(SYS_pidfd_open, (pid_t)pid, 0U);
        if (pidfd < 0) continue;
        if (getpgid((pid_t)pid) == group) syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, NULL, 0U);
        close(pidfd);
    }
    closedir(proc);
}

static void stop_group(pid_t group, double grace) {
    kill(-group, SIGTERM);
    if (!wait_for_group(group, now_seconds() + grace)) {
        kill_group_but_self(group);
        wait_for_group(group, now_seconds() + KILL_WAIT_SECONDS);
    }
    _exit(0);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr,
                "usage: wendlow-guard GRACE SHELL SHELL_FD\n"
                "(started by wendlow, not by hand)\n");
        return 2;
    }
    char* end = NULL;
    double grace = strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || !(grace >= 0)) {
        fprintf(stderr, "wendlow-guard: GRACE is not a number of seconds: %s\n", argv[1]);
        return 2;
    }
    pid_t shell = (pid_t)number(argv[2], "SHELL");
    int from_shell = (int)number(argv[3], "SHELL_FD");
    pid_t group = getpid();
    if (getpgrp() != group) {
        fprintf(stderr, "wendlow-guard: does not lead a process group of its own\n");
        return 2;
    }

    /* The group's own SIGTERM is not for the guard; nor are the terminal's signals. */
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    sigset_t death;
    sigemptyset(&death);
    sigaddset(&death, DEATH_SIGNAL);
    sigprocmask(SIG_BLOCK, &death, NULL);
    int signals = signalfd(-1, &death, SFD_CLOEXEC);
    prctl(PR_SET_PDEATHSIG, DEATH_SIGNAL);
    /* The shell may have died before the death signal was asked for. */
    if (getppid() != shell) stop_group(group, grace);

    struct pollfd watched[2] = {
        {from_shell, POLLIN, 0},
        {signals, POLLIN, 0},
    };
    for (;;) {
        int ready = poll(watched, signals >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        /* Anything from the shell (the server has ended), or the pipe's end: stop. */
        if (watched[0].revents != 0) break;
        if (signals >= 0 && watched[1].revents != 0) {
            struct signalfd_siginfo info;
            if (read(signals, &info, sizeof info) < 0 && errno != EINTR && errno != EAGAIN) break;
            /* Only the shell's death counts, not a signal sent by anyone to the group. */
            if (getppid() != shell) break;
        }
    }
    stop_group(group, grace);
    return 0;
}
