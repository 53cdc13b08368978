/* The shell module: everything of the program but its first step, which is loading it.
   Shared by the program (wendlow.c) and the module's entry (app/ShellMain.cpp). */
#pragma once

#define WENDLOW_SHELL_MODULE_FILE_NAME "wendlow-shell.so"
#define WENDLOW_SHELL_ENTRY_POINT "wendlow_shell_main"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the application with the program's own command line; the program's exit status. */
__attribute__((visibility("default"))) int wendlow_shell_main(int argc, char** argv);

#ifdef __cplusplus
}
#endif
