/* The launcher program's parsing steps, kept apart from its main() so that a test
 * or fuzz harness can build AppRun.wrapped.c with -DAPPRUN_WRAPPED_NO_MAIN and call
 * them directly. Plain C11 plus POSIX; no allocation limits beyond memory. */
#ifndef TALVO_APPRUN_WRAPPED_H
#define TALVO_APPRUN_WRAPPED_H

#include <stddef.h>
#include <stdio.h>

/* A growable, NULL-terminated array of owned strings (usable as an argv). */
typedef struct {
  char **items;
  size_t count;
  size_t capacity;
} apprun_list;

/* Releases every string and the array; leaves an empty list. */
void apprun_list_free(apprun_list *list);

/* 1 when the name, from its last ".", is exactly ".desktop". */
int apprun_is_desktop_entry_name(const char *name);

/* Reads the entry line by line and returns a malloc'd copy of the text after
 * "Exec=" on the first line that starts with it (line end included), or NULL when
 * there is no such line. *out_of_memory is set when NULL means that instead. */
char *apprun_read_exec_text(FILE *entry, int *out_of_memory);

/* Splits an Exec text into tokens: a double quote toggles the quoted state and stays
 * in the token, a space outside quotes ends a token, a line feed, carriage return or
 * NUL ends the command, and an empty token ends the list. 0, or -1 when out of memory. */
int apprun_tokenize_exec(const char *text, apprun_list *tokens);

/* Builds the program's argument list from the tokens and the launcher arguments
 * (args[0..arg_count), program name excluded), expanding %f %u %F %U, dropping other
 * field codes with a warning on `warnings`, and appending arguments no code took.
 * 0, or -1 when out of memory. */
int apprun_build_arguments(const apprun_list *tokens, int arg_count, char *const args[],
                           FILE *warnings, apprun_list *out);

/* printf into a fresh malloc'd string; NULL when out of memory. */
char *apprun_format(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Sets the image's search variables for the image root `root`. 0, or -1 when out
 * of memory. */
int apprun_set_environment(const char *root);

#endif
