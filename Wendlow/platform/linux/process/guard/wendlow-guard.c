/* wendlow-guard: nothing of the server's process tree outlives it.
 *
 *   wendlow-guard GRACE SHELL SHELL_FD -- PROGRAM [ARGUMENT...]
 *
 * The shell (pid SHELL) starts it as a child of its own, leading a process group of its own,
 * with the server's environment, working directory and standard streams; SHELL_FD is its end
 * of a socket pair (SOCK_SEQPACKET) whose other end only the shell holds. The guard becomes a
 * child subreaper and starts PROGRAM as its child, with all of that unchanged and every
 * signal at its default: every process the server starts, whatever group or session it
 * moves to, stays the guard's descendant, and is the guard's child once its own parent has
 * gone. The guard opens a pidfd of the server before it reaps anything (the server's pid
 * cannot be taken over before that) and sends it to the shell: one message
 * { server pid, step, error } with the pidfd attached, or with a step and an error, and no
 * pidfd, when the server could not be started.
 *
 * The shell then writes single bytes:
 *   't'  it has sent SIGTERM to the server: the stop has begun, and the grace period runs
 *        from now for the whole tree;
 *   'k'  the grace period is over and it has killed the server: what is left is killed at once.
 * When the server has ended, the guard sends SIGTERM to every descendant left, waits until
 * none is left or the grace period has run out (counted from the stop's beginning, or from
 * the server's end if no stop began), sends SIGKILL to what is left, and exits once nothing
 * of the tree is left (at most a second after the SIGKILL). When the shell has closed the
 * socket or died while the server runs, the same happens to the whole tree, the server
 * first among it. Its end means the tree's end. It writes nothing, except when it is
 * misused. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define DEATH_SIGNAL SIGUSR1
/* How long the guard waits for what it killed to be gone. */
#define KILL_WAIT_SECONDS 1.0
/* How often the tree is looked at again while killed processes end (a process may have
 * started another just before its SIGKILL). */
#define KILL_SWEEP_INTERVAL_MS 5

/* What the guard tells the shell about the server's start. The same layout in
 * ProcessGroupGuards.cpp. */
enum { STEP_STARTED = 0, STEP_FORK = 1, STEP_PIDFD = 2, STEP_EXECUTE = 3, STEP_ENDED = 4 };
struct report {
    int32_t pid;
    int32_t step;
    int32_t error;
};

static pid_t self;
static pid_t shell;
static pid_t server;
static int server_reaped;
static int signals = -1;
static int from_shell = -1;
static int shell_gone;
static int stop_begun;
static int grace_over;
static double stop_began_at;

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

/* The parent of a process, or -1 when it is gone. */
static pid_t parent_of(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char stat[512];
    ssize_t size = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (size <= 0) return -1;
    stat[size] = '\0';
    /* pid (comm) state ppid ...; comm may hold anything up to the last ')'. */
    char* after = strrchr(stat, ')');
    if (after == NULL) return -1;
    char state = 0;
    int parent = -1;
    if (sscanf(after + 1, " %c %d", &state, &parent) != 2) return -1;
    return (pid_t)parent;
}

struct process {
    pid_t pid;
    pid_t parent;
    int ours;
};

/* Every process now running and its parent. */
static size_t list_processes(struct process** list) {
    size_t count = 0;
    size_t room = 0;
    DIR* proc = opendir("/proc");
    if (proc == NULL) return 0;
    struct dirent* entry;
    while ((entry = readdir(proc)) != NULL) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char* end = NULL;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid == self) continue;
        pid_t parent = parent_of((pid_t)pid);
        if (parent < 0) continue;
        if (count == room) {
            size_t larger = room ? 2 * room : 1024;
            struct process* grown = realloc(*list, larger * sizeof **list);
            if (grown == NULL) break;
            *list = grown;
            room = larger;
        }
        (*list)[count].pid = (pid_t)pid;
        (*list)[count].parent = parent;
        (*list)[count].ours = 0;
        ++count;
    }
    closedir(proc);
    return count;
}

static int is_ours(const struct process* list, size_t count, pid_t pid) {
    if (pid == self) return 1;
    for (size_t i = 0; i < count; ++i) {
        if (list[i].pid == pid) return list[i].ours;
    }
    return 0;
}

/* Sends the signal to every descendant of the guard, each through a pidfd opened before its
 * ancestry is checked again, so that no signal reaches a process that merely took over the
 * number of one that has ended. Returns how many were signalled. */
static int signal_tree(int signal_number) {
    struct process* list = NULL;
    size_t count = list_processes(&list);
    for (int changed = 1; changed;) {
        changed = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!list[i].ours && is_ours(list, count, list[i].parent)) list[i].ours = changed = 1;
        }
    }
    int signalled = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!list[i].ours) continue;
        int pidfd = (int)syscall(SYS_pidfd_open, list[i].pid, 0U);
        if (pidfd < 0) continue;
        pid_t parent = parent_of(list[i].pid);
        if (parent >= 0 && is_ours(list, count, parent)) {
            if (syscall(SYS_pidfd_send_signal, pidfd, signal_number, NULL, 0U) == 0) ++signalled;
        }
        close(pidfd);
    }
    free(list);
    return signalled;
}

static void send_report(struct report report, int pidfd);

/* Reaps every child that has ended; returns whether the guard has no child left. */
static int reap_children(void) {
    for (;;) {
        int status = 0;
        pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended == server && server > 0) {
            server_reaped = 1;
            if (!shell_gone) send_report((struct report){(int32_t)server, STEP_ENDED, status}, -1);
        }
        if (ended > 0) continue;
        if (ended < 0 && errno == EINTR) continue;
        return ended < 0 && errno == ECHILD;
    }
}

/* Reads what the shell wrote; notes its end. */
static void read_shell(void) {
    char bytes[64];
    for (;;) {
        ssize_t size = recv(from_shell, bytes, sizeof bytes, MSG_DONTWAIT);
        if (size < 0 && errno == EINTR) continue;
        if (size < 0 && errno == EAGAIN) return;
        if (size <= 0) {
            shell_gone = 1;
            return;
        }
        for (ssize_t i = 0; i < size; ++i) {
            if (bytes[i] == 't' && !stop_begun) {
                stop_begun = 1;
                stop_began_at = now_seconds();
            } else if (bytes[i] == 'k') {
                grace_over = 1;
            }
        }
    }
}

static void drain_signals(void) {
    struct signalfd_siginfo info;
    while (read(signals, &info, sizeof info) > 0) {}
}

/* Waits for a child's end, a word of the shell or the shell's death, at most until the
 * deadline (a negative one: none). Returns whether nothing of the tree is left. */
static int wait_for_event(double deadline) {
    struct pollfd watched[2] = {{signals, POLLIN, 0}, {from_shell, POLLIN, 0}};
    int timeout = -1;
    if (deadline >= 0) {
        double left = deadline - now_seconds();
        timeout = left <= 0 ? 0 : (int)(left * 1000) + 1;
    }
    int ready = poll(watched, shell_gone ? 1 : 2, timeout);
    if (ready < 0 && errno != EINTR) {
        struct timespec pause = {0, KILL_SWEEP_INTERVAL_MS * 1000 * 1000L};
        nanosleep(&pause, NULL);
    }
    /* The shell's word first: it wrote before it signalled the server. */
    if (!shell_gone && (watched[1].revents != 0)) read_shell();
    if (watched[0].revents != 0) drain_signals();
    /* The shell's death: the death signal comes, and its socket end closes. */
    if (getppid() != shell) shell_gone = 1;
    return reap_children();
}

/* Kills what is left and waits, at most KILL_WAIT_SECONDS, for it to be gone. */
static void kill_tree(void) {
    double deadline = now_seconds() + KILL_WAIT_SECONDS;
    signal_tree(SIGKILL);
    while (!reap_children() && now_seconds() < deadline) {
        struct pollfd watched = {signals, POLLIN, 0};
        if (poll(&watched, 1, KILL_SWEEP_INTERVAL_MS) > 0) drain_signals();
        signal_tree(SIGKILL);
    }
    _exit(0);
}

/* SIGTERM to the tree, SIGKILL to what is left of it at the deadline. */
static void stop_tree(double deadline) {
    if (reap_children()) _exit(0);
    signal_tree(SIGTERM);
    while (now_seconds() < deadline) {
        if (wait_for_event(deadline)) _exit(0);
    }
    kill_tree();
}

/* The server's child side: back to what the shell gave the guard, then the program. */
static void become_program(char** program, int report_fd, pid_t guard) {
    struct sigaction default_action;
    memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) sigaction(number, &default_action, NULL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != guard) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    execv(program[0], program);
    int error = errno;
    ssize_t written = write(report_fd, &error, sizeof error);
    (void)written;
    _exit(127);
}

static void send_report(struct report report, int pidfd) {
    struct iovec part = {&report, sizeof report};
    union {
        char space[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    memset(&control, 0, sizeof control);
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (pidfd >= 0) {
        message.msg_control = control.space;
        message.msg_controllen = sizeof control.space;
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &pidfd, sizeof pidfd);
    }
    while (sendmsg(from_shell, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {}
}

/* Starts the server; returns its pid once execve has succeeded, else reports and exits. */
static pid_t start_server(char** program) {
    int report_pipe[2];
    if (pipe2(report_pipe, O_CLOEXEC) != 0) {
        send_report((struct report){0, STEP_FORK, errno}, -1);
        _exit(0);
    }
    pid_t guard = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        send_report((struct report){0, STEP_FORK, errno}, -1);
        _exit(0);
    }
    if (pid == 0) become_program(program, report_pipe[1], guard);
    close(report_pipe[1]);
    /* Nothing is reaped before the pidfd exists: the number is the server's. */
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0U);
    int pidfd_error = errno;
    int exec_error = 0;
    ssize_t size;
    while ((size = read(report_pipe[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {}
    close(report_pipe[0]);
    if (size == (ssize_t)sizeof exec_error) {
        waitpid(pid, NULL, 0);
        send_report((struct report){0, STEP_EXECUTE, exec_error}, -1);
        _exit(0);
    }
    if (pidfd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, NULL, 0);
        send_report((struct report){0, STEP_PIDFD, pidfd_error}, -1);
        _exit(0);
    }
    send_report((struct report){(int32_t)pid, STEP_STARTED, 0}, pidfd);
    close(pidfd);
    return pid;
}

int main(int argc, char** argv) {
    if (argc < 6 || strcmp(argv[4], "--") != 0) {
        fprintf(stderr,
                "usage: wendlow-guard GRACE SHELL SHELL_FD -- PROGRAM [ARGUMENT...]\n"
                "(started by wendlow, not by hand)\n");
        return 2;
    }
    char* end = NULL;
    double grace = strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || !(grace >= 0)) {
        fprintf(stderr, "wendlow-guard: GRACE is not a number of seconds: %s\n", argv[1]);
        return 2;
    }
    shell = (pid_t)number(argv[2], "SHELL");
    from_shell = (int)number(argv[3], "SHELL_FD");
    if (fcntl(from_shell, F_SETFD, FD_CLOEXEC) != 0) {
        fprintf(stderr, "wendlow-guard: SHELL_FD is not open: %s\n", argv[3]);
        return 2;
    }
    self = getpid();
    if (getpgrp() != self) {
        fprintf(stderr, "wendlow-guard: does not lead a process group of its own\n");
        return 2;
    }

    /* The group's own SIGTERM is not for the guard; nor are the terminal's signals. */
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    sigset_t watched_signals;
    sigemptyset(&watched_signals);
    sigaddset(&watched_signals, DEATH_SIGNAL);
    sigaddset(&watched_signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &watched_signals, NULL);
    signals = signalfd(-1, &watched_signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        send_report((struct report){0, STEP_FORK, errno}, -1);
        return 0;
    }
    prctl(PR_SET_PDEATHSIG, DEATH_SIGNAL);
    /* The shell may have died before the death signal was asked for: nothing to start. */
    if (getppid() != shell) return 0;

    /* The server's command line is the server's: the guard's own (ps, /proc/PID/cmdline, pkill
     * -f) ends before it, from before the server exists. The arguments lie one after the other
     * in the memory the kernel shows, so the server's are copied out before they are cleared. */
    int program_count = argc - 5;
    char** program = calloc((size_t)program_count + 1, sizeof *program);
    for (int i = 0; program && i < program_count; ++i) {
        program[i] = strdup(argv[5 + i]);
        if (!program[i]) program = NULL;
    }
    if (!program) {
        send_report((struct report){0, STEP_FORK, ENOMEM}, -1);
        return 0;
    }
    char* last = argv[argc - 1];
    memset(argv[4], 0, (size_t)(last + strlen(last) - argv[4]));
    server = start_server(program);
    /* The server's output pipe is the server's: its end of file must not wait for the guard. */
    int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        close(nothing);
    }

    /* Until the server has ended (what is left of the tree is stopped) or the shell has gone
     * while it runs (the whole tree is, the server among it). */
    while (!server_reaped && !shell_gone) wait_for_event(-1);
    if (grace_over) kill_tree();
    stop_tree((stop_begun ? stop_began_at : now_seconds()) + grace);
    return 0;
}
