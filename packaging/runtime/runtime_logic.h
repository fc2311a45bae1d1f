/* The image runtime's decisions that need no file system: which runtime option a first
 * argument is, version texts and their order, which payload paths an extraction pattern
 * selects, and which lines of /proc/self/mountinfo name a mount of an earlier run. Kept apart
 * from runtime.c so that unit tests call them directly. */
#ifndef TALVO_RUNTIME_LOGIC_H
#define TALVO_RUNTIME_LOGIC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  RT_RUN,            /* not a runtime option: start the program with every argument */
  RT_HELP,
  RT_VERSION,
  RT_OFFSET,
  RT_EXTRACT,        /* optional PATTERN after it */
  RT_EXTRACT_AND_RUN,
  RT_MOUNT,
  RT_UPDATE_INFO,
  RT_SIGNATURE,
  RT_VERIFY,
} rt_option;

/* The runtime option named by the first argument (NULL when there is none). */
rt_option rt_parse_option(const char* arg);

/* Compares two dotted version texts ("2.36", "2.4") by their numeric parts: <0, 0, >0. */
int rt_version_compare(const char* a, const char* b);

/* Finds "release version X.Y" in glibc's banner inside `data` and copies X.Y (digits and
 * dots) into out. 0 on success, -1 when there is no such banner. */
int rt_banner_version(const char* data, size_t size, char* out, size_t out_size);

/* 1 when the payload path (relative, "a/b/c") or one of the folders above it matches the
 * shell pattern, so that naming a folder extracts all it holds; a NULL pattern selects all. */
int rt_path_selected(const char* pattern, const char* path);

/* For one line of /proc/self/mountinfo: 1 when it is a FUSE mount whose mount point's name
 * is `prefix` followed by six characters (as mkdtemp makes them) and whose owner is `uid`;
 * the mount point, unescaped, goes to out. */
int rt_own_mount(const char* line, const char* prefix, unsigned uid, char* out, size_t out_size);

/* SHA-256, fed in pieces. */
typedef struct {
  unsigned int state[8];
  unsigned long long length; /* bytes fed so far */
  unsigned char block[64];
  size_t used;
} rt_sha256;
void rt_sha256_init(rt_sha256* h);
void rt_sha256_update(rt_sha256* h, const void* data, size_t size);
/* The digest as 64 lower-case hex digits and a NUL. */
void rt_sha256_hex(rt_sha256* h, char out[65]);

#ifdef __cplusplus
}
#endif

#endif
