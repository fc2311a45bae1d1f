#define _GNU_SOURCE
#include "runtime_logic.h"

#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

rt_option rt_parse_option(const char* arg) {
  static const struct {
    const char* name;
    rt_option option;
  } options[] = {
      {"--appimage-help", RT_HELP},
      {"--appimage-version", RT_VERSION},
      {"--appimage-offset", RT_OFFSET},
      {"--appimage-extract", RT_EXTRACT},
      {"--appimage-extract-and-run", RT_EXTRACT_AND_RUN},
      {"--appimage-mount", RT_MOUNT},
      {"--appimage-updateinformation", RT_UPDATE_INFO},
      {"--appimage-signature", RT_SIGNATURE},
  };
  if (!arg) return RT_RUN;
  for (size_t i = 0; i < sizeof options / sizeof *options; i++)
    if (strcmp(arg, options[i].name) == 0) return options[i].option;
  return RT_RUN;
}

int rt_version_compare(const char* a, const char* b) {
  for (;;) {
    char *end_a, *end_b;
    unsigned long x = strtoul(a, &end_a, 10), y = strtoul(b, &end_b, 10);
    if (x != y) return x < y ? -1 : 1;
    int more_a = *end_a == '.', more_b = *end_b == '.';
    if (!more_a && !more_b) return 0;
    /* A text without more parts reads as zeros: "2.36" equals "2.36.0". */
    a = more_a ? end_a + 1 : "";
    b = more_b ? end_b + 1 : "";
  }
}

int rt_banner_version(const char* data, size_t size, char* out, size_t out_size) {
  static const char marker[] = "release version ";
  const char* at = data;
  size_t left = size;
  const char* hit;
  while ((hit = memmem(at, left, marker, sizeof marker - 1)) != NULL) {
    const char* v = hit + sizeof marker - 1;
    size_t n = 0;
    while (v + n < data + size && ((v[n] >= '0' && v[n] <= '9') || v[n] == '.')) n++;
    while (n > 0 && v[n - 1] == '.') n--; /* the sentence's full stop */
    if (n > 0 && v[0] >= '0' && v[0] <= '9' && n < out_size) {
      memcpy(out, v, n);
      out[n] = '\0';
      return 0;
    }
    left -= (size_t)(v - at);
    at = v;
  }
  return -1;
}

int rt_path_selected(const char* pattern, const char* path) {
  if (!pattern) return 1;
  char prefix[4096];
  size_t len = strlen(path);
  if (len >= sizeof prefix) return 0;
  memcpy(prefix, path, len + 1);
  /* The path itself, then each folder above it: "a/b/c", "a/b", "a". */
  for (;;) {
    if (fnmatch(pattern, prefix, 0) == 0) return 1;
    char* slash = strrchr(prefix, '/');
    if (!slash) return 0;
    *slash = '\0';
  }
}

/* mountinfo escapes space, tab, newline and backslash as \ooo. */
static int unescape(const char* in, size_t n, char* out, size_t out_size) {
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    char c = in[i];
    if (c == '\\' && i + 3 < n && in[i + 1] >= '0' && in[i + 1] <= '3') {
      c = (char)((in[i + 1] - '0') * 64 + (in[i + 2] - '0') * 8 + (in[i + 3] - '0'));
      i += 3;
    }
    if (o + 1 >= out_size) return -1;
    out[o++] = c;
  }
  out[o] = '\0';
  return 0;
}

int rt_own_mount(const char* line, const char* prefix, unsigned uid, char* out, size_t out_size) {
  /* Fields: id parent dev root MOUNT-POINT options [optional...] - TYPE SOURCE SUPER-OPTIONS */
  const char* fields[64];
  size_t lengths[64], count = 0;
  for (const char* p = line; *p && *p != '\n' && count < 64;) {
    while (*p == ' ') p++;
    if (!*p || *p == '\n') break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\n') p++;
    fields[count] = start;
    lengths[count++] = (size_t)(p - start);
  }
  size_t dash = 6;
  while (dash < count && !(lengths[dash] == 1 && fields[dash][0] == '-')) dash++;
  if (dash + 3 >= count) return 0;
  const char* type = fields[dash + 1];
  size_t type_len = lengths[dash + 1];
  if (!(type_len == 4 && memcmp(type, "fuse", 4) == 0) && !(type_len > 5 && memcmp(type, "fuse.", 5) == 0))
    return 0;

  char want[32];
  snprintf(want, sizeof want, "user_id=%u", uid);
  const char* opts = fields[dash + 3];
  size_t opts_len = lengths[dash + 3], want_len = strlen(want);
  int owned = 0;
  for (size_t i = 0; i + want_len <= opts_len; i++) {
    if ((i == 0 || opts[i - 1] == ',') && memcmp(opts + i, want, want_len) == 0 &&
        (i + want_len == opts_len || opts[i + want_len] == ',')) {
      owned = 1;
      break;
    }
  }
  if (!owned) return 0;

  if (unescape(fields[4], lengths[4], out, out_size) != 0) return 0;
  const char* name = strrchr(out, '/');
  name = name ? name + 1 : out;
  size_t prefix_len = strlen(prefix);
  return strncmp(name, prefix, prefix_len) == 0 && strlen(name) == prefix_len + 6;
}
