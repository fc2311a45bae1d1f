/* AppRun.wrapped: the last step of the application image's launcher.
 *
 * AppRun (after its GTK hook) execs this program. It finds the image root from its
 * own executable, takes the command from the image's desktop entry, expands the
 * entry's field codes with our arguments, points the library and data search
 * variables at the image, and replaces itself with the program.
 *
 * Paths and the Exec line are held in allocated strings: an image can be unpacked
 * anywhere, so no length of the image root or of the command is assumed.
 *
 * Build with -DAPPRUN_WRAPPED_NO_MAIN to get the parsing functions without main(). */
#define _XOPEN_SOURCE 700

#include "apprun_wrapped.h"

#include <dirent.h>
#include <errno.h>
#include <libgen.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The library folder of the machine this launcher is built for (x86_64-linux-gnu,
 * aarch64-linux-gnu), from the build (cmake/Multiarch.cmake). */
#ifndef TALVO_MULTIARCH
#error "TALVO_MULTIARCH (the Debian library folder, e.g. x86_64-linux-gnu) must be defined"
#endif

#define DESKTOP_SUFFIX ".desktop"
#define EXEC_KEY "Exec="

#define ERROR_SELF "Error: Could not access /proc/self/exe\n"
#define ERROR_SCAN "Error: Could not scan directory %s\n"
#define ERROR_NO_ENTRY "Error: No .desktop files found\n"
#define ERROR_OPEN_ENTRY "Error: Could not open %s: %s\n"
#define ERROR_NO_EXEC "Error: Executable not found, make sure there is a line starting with 'Exec='\n"
#define ERROR_EMPTY_EXEC "Error: The Exec line of %s names no program\n"
#define ERROR_CHDIR "Error: Could not cd into %s\n"
#define ERROR_EXEC "Error: Error executing '%s': %s\n"
#define ERROR_MEMORY "Error: Out of memory\n"
#define WARN_UNSUPPORTED "WARNING: Desktop file field code %%%c is not currently supported\n"
#define WARN_INVALID "WARNING: Invalid desktop file field code %%%c\n"
/* A lone "%" has no code letter; print the warning without a NUL byte in it. */
#define WARN_INVALID_EMPTY "WARNING: Invalid desktop file field code %%\n"

void apprun_list_free(apprun_list *list) {
  for (size_t i = 0; i < list->count; i++) free(list->items[i]);
  free(list->items);
  list->items = NULL;
  list->count = 0;
  list->capacity = 0;
}

/* Takes ownership of `item` (freed on failure). Keeps the array NULL-terminated. */
static int list_take(apprun_list *list, char *item) {
  if (item == NULL) return -1;
  if (list->count + 1 >= list->capacity) {
    size_t capacity = list->capacity ? list->capacity * 2 : 8;
    char **items = realloc(list->items, capacity * sizeof *items);
    if (items == NULL) {
      free(item);
      return -1;
    }
    list->items = items;
    list->capacity = capacity;
  }
  list->items[list->count++] = item;
  list->items[list->count] = NULL;
  return 0;
}

static int list_push_copy(apprun_list *list, const char *text, size_t length) {
  char *copy = malloc(length + 1);
  if (copy == NULL) return -1;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return list_take(list, copy);
}

static int list_push(apprun_list *list, const char *text) {
  return list_push_copy(list, text, strlen(text));
}

int apprun_is_desktop_entry_name(const char *name) {
  const char *dot = strrchr(name, '.');
  return dot != NULL && strcmp(dot, DESKTOP_SUFFIX) == 0;
}

char *apprun_read_exec_text(FILE *entry, int *out_of_memory) {
  char *line = NULL;
  size_t size = 0;
  char *text = NULL;
  *out_of_memory = 0;
  errno = 0;
  while (getline(&line, &size, entry) != -1) {
    if (strncmp(line, EXEC_KEY, sizeof EXEC_KEY - 1) == 0) {
      text = malloc(strlen(line) - (sizeof EXEC_KEY - 1) + 1);
      if (text == NULL) {
        *out_of_memory = 1;
      } else {
        strcpy(text, line + sizeof EXEC_KEY - 1);
      }
      break;
    }
  }
  if (text == NULL && errno == ENOMEM) *out_of_memory = 1;
  free(line);
  return text;
}

int apprun_tokenize_exec(const char *text, apprun_list *tokens) {
  size_t start = 0;
  int quoted = 0;
  for (size_t i = 0;; i++) {
    char c = text[i];
    int end_of_command = c == '\0' || c == '\n' || c == '\r';
    if (end_of_command || (c == ' ' && !quoted)) {
      if (i == start) break; /* an empty token ends the list */
      if (list_push_copy(tokens, text + start, i - start) != 0) return -1;
      if (end_of_command) break;
      start = i + 1;
    } else if (c == '"') {
      quoted = !quoted;
    }
  }
  return 0;
}

/* The code letter of a field-code token ("%x" or "\"%x"), or NULL for a plain token. */
static const char *field_code(const char *token) {
  if (token[0] == '%') return token + 1;
  if (token[0] == '"' && token[1] == '%') return token + 2;
  return NULL;
}

int apprun_build_arguments(const apprun_list *tokens, int arg_count, char *const args[],
                           FILE *warnings, apprun_list *out) {
  int next = 0; /* first launcher argument no field code has taken yet */
  for (size_t t = 0; t < tokens->count; t++) {
    const char *token = tokens->items[t];
    const char *code = t == 0 ? NULL : field_code(token);
    if (code == NULL) {
      if (list_push(out, token) != 0) return -1;
      continue;
    }
    switch (*code) {
      case 'f':
      case 'u':
        if (next < arg_count && list_push(out, args[next++]) != 0) return -1;
        break;
      case 'F':
      case 'U':
        while (next < arg_count) {
          if (list_push(out, args[next++]) != 0) return -1;
        }
        break;
      case 'c':
      case 'i':
      case 'k':
        fprintf(warnings, WARN_UNSUPPORTED, *code);
        break;
      case '\0':
        fprintf(warnings, WARN_INVALID_EMPTY);
        break;
      default:
        fprintf(warnings, WARN_INVALID, *code);
        break;
    }
  }
  while (next < arg_count) {
    if (list_push(out, args[next++]) != 0) return -1;
  }
  return 0;
}

char *apprun_format(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int length = vsnprintf(NULL, 0, format, ap);
  va_end(ap);
  if (length < 0) return NULL;
  char *text = malloc((size_t)length + 1);
  if (text == NULL) return NULL;
  va_start(ap, format);
  vsnprintf(text, (size_t)length + 1, format, ap);
  va_end(ap);
  return text;
}

static const char *old_value(const char *name) {
  const char *value = getenv(name);
  return value ? value : "";
}

/* putenv keeps the string as part of the environment, so it is never freed. */
#define PUT(...)                                  \
  do {                                            \
    char *entry_ = apprun_format(__VA_ARGS__);    \
    if (entry_ == NULL || putenv(entry_) != 0) {  \
      free(entry_);                               \
      return -1;                                  \
    }                                             \
  } while (0)

int apprun_set_environment(const char *r) {
  const char *xdg_old = getenv("XDG_DATA_DIRS");
  if (xdg_old == NULL) xdg_old = "/usr/local/share/:/usr/share/";

  PUT("PYTHONHOME=%s/usr/", r);
  PUT("PATH=%s/usr/bin/:%s/usr/sbin/:%s/usr/games/:%s/bin/:%s/sbin/:%s", r, r, r, r, r,
      old_value("PATH"));
  PUT("LD_LIBRARY_PATH=%s/usr/lib/:%s/usr/lib/i386-linux-gnu/:%s/usr/lib/" TALVO_MULTIARCH "/"
      ":%s/usr/lib32/:%s/usr/lib64/:%s/lib/:%s/lib/i386-linux-gnu/:%s/lib/" TALVO_MULTIARCH "/"
      ":%s/lib32/:%s/lib64/:%s",
      r, r, r, r, r, r, r, r, r, r, old_value("LD_LIBRARY_PATH"));
  PUT("PYTHONPATH=%s/usr/share/pyshared/:%s", r, old_value("PYTHONPATH"));
  PUT("XDG_DATA_DIRS=%s/usr/share/:%s", r, xdg_old);
  PUT("PERLLIB=%s/usr/share/perl5/:%s/usr/lib/perl5/:%s", r, r, old_value("PERLLIB"));
  PUT("GSETTINGS_SCHEMA_DIR=%s/usr/share/glib-2.0/schemas/:%s", r,
      old_value("GSETTINGS_SCHEMA_DIR"));
  PUT("QT_PLUGIN_PATH=%s/usr/lib/qt4/plugins/:%s/usr/lib/i386-linux-gnu/qt4/plugins/"
      ":%s/usr/lib/" TALVO_MULTIARCH "/qt4/plugins/:%s/usr/lib32/qt4/plugins/"
      ":%s/usr/lib64/qt4/plugins/:%s/usr/lib/qt5/plugins/:%s/usr/lib/i386-linux-gnu/qt5/plugins/"
      ":%s/usr/lib/" TALVO_MULTIARCH "/qt5/plugins/:%s/usr/lib32/qt5/plugins/"
      ":%s/usr/lib64/qt5/plugins/:%s",
      r, r, r, r, r, r, r, r, r, r, old_value("QT_PLUGIN_PATH"));
  PUT("GST_PLUGIN_SYSTEM_PATH=%s/usr/lib/gstreamer:%s", r, old_value("GST_PLUGIN_SYSTEM_PATH"));
  PUT("GST_PLUGIN_SYSTEM_PATH_1_0=%s/usr/lib/gstreamer-1.0:%s", r,
      old_value("GST_PLUGIN_SYSTEM_PATH_1_0"));
  PUT("PYTHONDONTWRITEBYTECODE=1");
  return 0;
}

#undef PUT

#ifndef APPRUN_WRAPPED_NO_MAIN

static int keep_desktop_entry(const struct dirent *entry) {
  return apprun_is_desktop_entry_name(entry->d_name);
}

static int fail(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

static int fail(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  return 1;
}

#define CHECK_MEMORY(ok) \
  do {                   \
    if (!(ok)) return fail(ERROR_MEMORY); \
  } while (0)

int main(int argc, char *argv[]) {
  /* The image root is wherever this executable really lives, whatever APPDIR says. */
  char *self = realpath("/proc/self/exe", NULL);
  if (self == NULL) return fail(ERROR_SELF);
  char *root = strdup(dirname(self));
  CHECK_MEMORY(root != NULL);

  struct dirent **entries = NULL;
  int entry_count = scandir(root, &entries, keep_desktop_entry, NULL);
  if (entry_count < 0) return fail(ERROR_SCAN, root);
  if (entry_count == 0) return fail(ERROR_NO_ENTRY);

  char *entry_path = apprun_format("%s/%s", root, entries[0]->d_name);
  CHECK_MEMORY(entry_path != NULL);
  FILE *entry = fopen(entry_path, "r");
  if (entry == NULL) return fail(ERROR_OPEN_ENTRY, entry_path, strerror(errno));
  int out_of_memory = 0;
  char *exec_text = apprun_read_exec_text(entry, &out_of_memory);
  fclose(entry);
  CHECK_MEMORY(!out_of_memory);
  if (exec_text == NULL) return fail(ERROR_NO_EXEC);

  apprun_list tokens = {0};
  CHECK_MEMORY(apprun_tokenize_exec(exec_text, &tokens) == 0);
  if (tokens.count == 0) return fail(ERROR_EMPTY_EXEC, entry_path);

  apprun_list command = {0};
  CHECK_MEMORY(apprun_build_arguments(&tokens, argc > 0 ? argc - 1 : 0, argv + 1, stderr,
                                      &command) == 0);

  char *usr = apprun_format("%s/usr", root);
  CHECK_MEMORY(usr != NULL);
  if (chdir(usr) != 0) return fail(ERROR_CHDIR, usr);

  CHECK_MEMORY(apprun_set_environment(root) == 0);

  execvp(command.items[0], command.items);
  return fail(ERROR_EXEC, command.items[0], strerror(errno));
}

#endif
