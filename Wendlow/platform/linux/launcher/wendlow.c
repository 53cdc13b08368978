/* The program: loads the shell module from modules/ beside the program (the build tree) or
   from <prefix>/lib/wendlow/modules (an installation) and runs it.

   The shell links GTK and everything else the application uses, and loads WebKit itself
   later, once the server is starting. Loaded here, privately (RTLD_LOCAL), GTK's libraries
   stay out of the process's global symbol scope, in which every symbol of WebKit's libraries
   is looked up first when they are loaded: with GTK linked into the program, each symbol
   that GTK's eighty libraries do not define was looked up in all of them before WebKit's
   own, a third of the time WebKit takes to load. This program links nothing but the C
   library. */
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "ShellModule.h"

typedef int (*ShellEntry)(int argc, char** argv);

/* The directory of this program's file; false when the kernel does not say. */
static int programDirectory(char* directory, size_t size) {
    ssize_t length = readlink("/proc/self/exe", directory, size - 1);
    if (length <= 0) return 0;
    directory[length] = '\0';
    char* slash = strrchr(directory, '/');
    if (!slash) return 0;
    *slash = '\0';
    return 1;
}

int main(int argc, char** argv) {
    char directory[PATH_MAX];
    if (!programDirectory(directory, sizeof directory)) {
        perror("wendlow: /proc/self/exe");
        return 1;
    }

    /* Two of the places the shell looks for its own private files (PrivateFiles.cpp). */
    static const char* const places[] = {"modules/" WENDLOW_SHELL_MODULE_FILE_NAME,
                                         "../lib/wendlow/modules/" WENDLOW_SHELL_MODULE_FILE_NAME};
    char firstError[PATH_MAX + 256] = "";
    for (size_t i = 0; i < sizeof places / sizeof places[0]; ++i) {
        char path[PATH_MAX + 64];
        snprintf(path, sizeof path, "%s/%s", directory, places[i]);
        if (access(path, F_OK) != 0) continue;
        void* module = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
        if (!module) {
            if (!firstError[0]) snprintf(firstError, sizeof firstError, "%s", dlerror());
            continue;
        }
        void* symbol = dlsym(module, WENDLOW_SHELL_ENTRY_POINT);
        ShellEntry entry = NULL;
        memcpy(&entry, &symbol, sizeof entry); /* a function's address, as POSIX allows */
        if (entry) return entry(argc, argv);
        if (!firstError[0]) snprintf(firstError, sizeof firstError, "%s: no %s", path, WENDLOW_SHELL_ENTRY_POINT);
    }
    fprintf(
        stderr, "wendlow: %s\n",
        firstError[0] ? firstError : "cannot find " WENDLOW_SHELL_MODULE_FILE_NAME " (the installation is incomplete)");
    return 1;
}
