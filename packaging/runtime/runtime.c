/* The head of the application image file: a static program followed by a zstd squashfs
 * of the image root. Started, it mounts that payload read-only through FUSE (or, where
 * FUSE cannot be used or APPIMAGE_EXTRACT_AND_RUN=1, unpacks it into a private temporary
 * folder), runs the root's AppRun with APPIMAGE, APPDIR, ARGV0 and OWD set, passes on its
 * exit status and signals, then unmounts (or removes the folder) on every way out.
 *
 * The image build writes "AI\2" at offset 8 of the file and may fill the zeroed sections
 * below; the runtime reads them back from the file, so TARGET_APPIMAGE (another image whose
 * payload is read instead of our own) answers with that file's values. */
#define _GNU_SOURCE
#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <squashfuse/ll.h>
#include <squashfuse/traverse.h>

#include "runtime_logic.h"

#ifndef TALVO_RUNTIME_VERSION
#define TALVO_RUNTIME_VERSION "unknown"
#endif

#define SQUASHFS_MAGIC_LE 0x73717368u
#define SQUASHFS_ZSTD 6

/* Sections read by the tools around the image (update information, a detached signature
 * of the image's digest and its public key), and the oldest glibc the carried binaries
 * accept ("2.36"), which the image build works out from their symbol versions. Each is a
 * NUL-ended text; all zeros means none. */
#define UPD_INFO_SIZE 1024
#define SIGNATURE_SIZE 1024
#define SIG_KEY_SIZE 8192
#define GLIBC_FLOOR_SIZE 16
#define DIGEST_SIZE 80
__attribute__((section(".upd_info"), used)) static const char update_information[UPD_INFO_SIZE] = {0};
__attribute__((section(".sha256_sig"), used)) static const char signature[SIGNATURE_SIZE] = {0};
__attribute__((section(".sig_key"), used)) static const char signing_key[SIG_KEY_SIZE] = {0};
__attribute__((section(".talvo_glibc"), used)) static const char glibc_floor[GLIBC_FLOOR_SIZE] = {0};
/* The SHA-256 of the payload (64 hex digits), for --appimage-verify and for telling, after a
 * run that failed, whether a damaged payload was the cause. */
__attribute__((section(".talvo_digest"), used)) static const char payload_digest[DIGEST_SIZE] = {0};

#define MOUNT_PREFIX ".mount_talvo-"
#define UNPACK_PREFIX ".talvo-wallet-"

static const char* image_path; /* the file whose payload is read */
static off_t payload_at;        /* where its payload starts */
static sigset_t start_mask;    /* the mask the runtime was started with, for AppRun */
static int damage_told;

static void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("talvo-wallet: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

/* The one line for a payload that cannot be read, said once however often it shows. */
static void tell_damaged(void) {
  if (damage_told++) return;
  fprintf(stderr, "Error: %s is damaged or incomplete (no intact image payload); download it again\n",
          image_path);
}

/* squashfuse answers a block that fails to read or decompress with EIO: the payload is
 * damaged, whichever program asked. */
int __real_fuse_reply_err(fuse_req_t req, int err);
int __wrap_fuse_reply_err(fuse_req_t req, int err) {
  if (err == EIO) tell_damaged();
  return __real_fuse_reply_err(req, err);
}

/* ---- signals ------------------------------------------------------------------------ */

static const int forwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

static void blocked_set(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGCHLD);
  for (size_t i = 0; i < sizeof forwarded / sizeof *forwarded; i++) sigaddset(set, forwarded[i]);
}

/* A forwarded signal that arrived while it was blocked (0 when none): the runtime then
 * stops what it is doing, cleans up and ends with 128 + its number. */
static int pending_signal(void) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (size_t i = 0; i < sizeof forwarded / sizeof *forwarded; i++)
    if (sigismember(&pending, forwarded[i])) return forwarded[i];
  return 0;
}

/* ---- the file ----------------------------------------------------------------------- */

static int read_header(int fd, Elf64_Ehdr* eh) {
  return pread(fd, eh, sizeof *eh, 0) == (ssize_t)sizeof *eh && memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 &&
                 eh->e_ident[EI_CLASS] == ELFCLASS64
             ? 0
             : -1;
}

/* The payload starts where the runtime's own ELF file ends: past its section headers and
 * every segment, whichever lies further. */
static int payload_offset(int fd, off_t* out) {
  Elf64_Ehdr eh;
  if (read_header(fd, &eh) != 0) return -1;
  uint64_t end = eh.e_shoff + (uint64_t)eh.e_shnum * eh.e_shentsize;
  for (unsigned i = 0; i < eh.e_phnum; i++) {
    Elf64_Phdr ph;
    if (pread(fd, &ph, sizeof ph, (off_t)(eh.e_phoff + (uint64_t)i * eh.e_phentsize)) != (ssize_t)sizeof ph)
      return -1;
    if (ph.p_offset + ph.p_filesz > end) end = ph.p_offset + ph.p_filesz;
  }
  *out = (off_t)end;
  return 0;
}

/* The text of the named section of the image file (up to its first NUL, at most size - 1
 * bytes), or "" when the file has no such section. */
static void read_section(const char* name, char* out, size_t size) {
  out[0] = '\0';
  int fd = open(image_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Elf64_Ehdr eh;
  Elf64_Shdr names, sh;
  if (read_header(fd, &eh) == 0 && eh.e_shstrndx < eh.e_shnum &&
      pread(fd, &names, sizeof names, (off_t)(eh.e_shoff + (uint64_t)eh.e_shstrndx * eh.e_shentsize)) ==
          (ssize_t)sizeof names) {
    for (unsigned i = 0; i < eh.e_shnum; i++) {
      char found[32] = {0};
      if (pread(fd, &sh, sizeof sh, (off_t)(eh.e_shoff + (uint64_t)i * eh.e_shentsize)) != (ssize_t)sizeof sh ||
          pread(fd, found, sizeof found - 1, (off_t)(names.sh_offset + sh.sh_name)) <= 0)
        break;
      if (strcmp(found, name) != 0) continue;
      size_t n = sh.sh_size < size - 1 ? (size_t)sh.sh_size : size - 1;
      ssize_t got = pread(fd, out, n, (off_t)sh.sh_offset);
      out[got > 0 ? got : 0] = '\0';
      break;
    }
  }
  close(fd);
}

/* A payload that is missing, cut short or not ours gets one line and status 1 before
 * anything is mounted or unpacked. */
static int checked_payload(off_t* offset) {
  int fd = open(image_path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  unsigned char sb[96];
  int ok = fd >= 0 && fstat(fd, &st) == 0 && payload_offset(fd, offset) == 0 &&
           pread(fd, sb, sizeof sb, *offset) == (ssize_t)sizeof sb;
  if (fd >= 0) close(fd);
  if (ok) {
    uint32_t magic;
    uint16_t compression;
    uint64_t bytes_used;
    memcpy(&magic, sb, 4);
    memcpy(&compression, sb + 20, 2);
    memcpy(&bytes_used, sb + 40, 8);
    ok = magic == SQUASHFS_MAGIC_LE && compression == SQUASHFS_ZSTD &&
         bytes_used <= (uint64_t)(st.st_size - *offset);
  }
  if (!ok) tell_damaged();
  return ok ? 0 : -1;
}

/* 1 when the payload matches the digest the image carries, 0 when it does not (or cannot be
 * read to the end), -1 when the image carries none. Reads the whole payload: only asked for
 * by --appimage-verify and after a run that failed the way damage makes runs fail. */
static int payload_intact(void) {
  char want[DIGEST_SIZE];
  read_section(".talvo_digest", want, sizeof want);
  if (strlen(want) != 64) return -1;
  int fd = open(image_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static char buf[1 << 20];
  rt_sha256 h;
  rt_sha256_init(&h);
  ssize_t n;
  for (off_t at = payload_at; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) rt_sha256_update(&h, buf, (size_t)n);
  close(fd);
  char got[65];
  rt_sha256_hex(&h, got);
  return n == 0 && strcmp(got, want) == 0;
}

/* A loader that cannot read a library (127), or a program that meets bad code or data
 * (SIGBUS, SIGSEGV, SIGILL, SIGABRT): then, and only then, the payload is checked, so that a
 * damaged download gets its one line even where no read failed. */
static int after_run(int status) {
  int deep = status == 126 || status == 127 || status == 128 + SIGBUS || status == 128 + SIGSEGV ||
             status == 128 + SIGILL || status == 128 + SIGABRT;
  if (deep && !damage_told && payload_intact() == 0) tell_damaged();
  return damage_told && status != 0 ? 1 : status;
}

/* ---- what the host must have -------------------------------------------------------- */

/* The machine the carried binaries are built for: only its libc counts. */
#if defined(__x86_64__)
#define HOST_MACHINE EM_X86_64
#define HOST_LOADER "/lib64/ld-linux-x86-64.so.2"
#elif defined(__aarch64__)
#define HOST_MACHINE EM_AARCH64
#define HOST_LOADER "/lib/ld-linux-aarch64.so.1"
#else
#error "no ELF machine known for this target"
#endif

/* The host's glibc version from the banner its libc carries ("... release version 2.36."),
 * read from where the loaders of the common distributions find libc (TALVO_MULTIARCH, the
 * Debian library folder, from the build). */
static int host_glibc(char* out, size_t size) {
  static const char* const places[] = {"/lib/" TALVO_MULTIARCH "/libc.so.6", "/usr/lib/" TALVO_MULTIARCH "/libc.so.6",
                                       "/lib64/libc.so.6", "/usr/lib64/libc.so.6", "/usr/lib/libc.so.6",
                                       "/lib/libc.so.6"};
  for (size_t i = 0; i < sizeof places / sizeof *places; i++) {
    int fd = open(places[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    Elf64_Ehdr eh;
    int found = -1;
    if (fstat(fd, &st) == 0 && st.st_size > 0 && read_header(fd, &eh) == 0 && eh.e_machine == HOST_MACHINE) {
      void* data = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        found = rt_banner_version(data, (size_t)st.st_size, out, size);
        munmap(data, (size_t)st.st_size);
      }
    }
    close(fd);
    if (found == 0) return 0;
  }
  return -1;
}

/* The carried binaries are linked against the build system's glibc and load the host's:
 * an older one fails deep in the loader, so it is named here, before anything else. */
static int check_glibc(void) {
  char needed[GLIBC_FLOOR_SIZE], found[32];
  read_section(".talvo_glibc", needed, sizeof needed);
  if (!needed[0]) return 0;
  if (host_glibc(found, sizeof found) != 0) {
    if (access(HOST_LOADER, F_OK) == 0) return 0; /* a glibc we cannot read: let it try */
    fprintf(stderr, "Error: this image needs glibc %s or later, and this system has no glibc "
                    "(no " HOST_LOADER "); use the distribution's package instead\n", needed);
    return -1;
  }
  if (rt_version_compare(found, needed) >= 0) return 0;
  fprintf(stderr, "Error: this image needs glibc %s or later, and this system has glibc %s; "
                  "run it on a newer system (such as Debian 12, Ubuntu 22.10 or Fedora 37 and later)\n",
          needed, found);
  return -1;
}

/* ---- temporary folders -------------------------------------------------------------- */

static int is_dir(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* TMPDIR when it names a folder, else /tmp (with a word when TMPDIR was set in vain). */
static const char* temp_base(void) {
  static const char* base;
  if (base) return base;
  const char* tmp = getenv("TMPDIR");
  if (tmp && *tmp && !is_dir(tmp)) {
    say("TMPDIR names %s, which is not a folder; using /tmp", tmp);
    tmp = NULL;
  }
  base = tmp && *tmp ? tmp : "/tmp";
  return base;
}

static int may_execute_in(const char* dir) {
  struct statvfs vfs;
  return is_dir(dir) && access(dir, W_OK | X_OK) == 0 && statvfs(dir, &vfs) == 0 && !(vfs.f_flag & ST_NOEXEC);
}

/* Where an unpacked tree can run: the temporary folder, else $XDG_RUNTIME_DIR, else
 * ~/.cache. NULL (after one line) when none allows running programs. */
static const char* unpack_base(char* buf, size_t size) {
  const char* tmp = temp_base();
  if (may_execute_in(tmp)) return tmp;
  const char* runtime_dir = getenv("XDG_RUNTIME_DIR");
  const char* home = getenv("HOME");
  char cache[PATH_MAX] = "";
  const char* xdg_cache = getenv("XDG_CACHE_HOME");
  if (xdg_cache && xdg_cache[0] == '/')
    snprintf(cache, sizeof cache, "%s", xdg_cache);
  else if (home && home[0] == '/')
    snprintf(cache, sizeof cache, "%s/.cache", home);
  if (cache[0] && !is_dir(cache)) mkdir(cache, 0700);
  const char* others[] = {runtime_dir && runtime_dir[0] == '/' ? runtime_dir : NULL, cache[0] ? cache : NULL};
  for (size_t i = 0; i < 2; i++) {
    if (others[i] && may_execute_in(others[i])) {
      snprintf(buf, size, "%s", others[i]);
      say("%s does not allow running programs; unpacking into %s instead", tmp, buf);
      return buf;
    }
  }
  fprintf(stderr, "Error: nowhere to unpack the image where programs may run (%s%s%s%s%s does not allow it); "
                  "set TMPDIR to a folder that does, or make FUSE usable\n",
          tmp, others[0] ? ", " : "", others[0] ? others[0] : "", others[1] ? ", " : "",
          others[1] ? others[1] : "");
  return NULL;
}

/* ---- unpacking ---------------------------------------------------------------------- */

enum { UNPACK_OK = 0, UNPACK_FAILED = -1, UNPACK_DAMAGED = -2 };

static int interrupted_by; /* the signal that stopped an unpack */

static int write_file(sqfs* fs, sqfs_inode* inode, const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return UNPACK_FAILED;
  static char buf[1 << 17];
  sqfs_off_t size = (sqfs_off_t)inode->xtra.reg.file_size;
  int rc = UNPACK_OK;
  for (sqfs_off_t at = 0; at < size && rc == UNPACK_OK;) {
    if ((interrupted_by = pending_signal()) != 0) {
      rc = UNPACK_FAILED;
      break;
    }
    sqfs_off_t n = size - at < (sqfs_off_t)sizeof buf ? size - at : (sqfs_off_t)sizeof buf;
    if (sqfs_read_range(fs, inode, at, &n, buf) != SQFS_OK || n <= 0) {
      rc = UNPACK_DAMAGED;
      break;
    }
    for (sqfs_off_t done = 0; done < n;) {
      ssize_t w = write(fd, buf + done, (size_t)(n - done));
      if (w < 0) {
        rc = UNPACK_FAILED;
        break;
      }
      done += w;
    }
    at += n;
  }
  if (rc == UNPACK_OK && fchmod(fd, inode->base.mode & 0777) != 0) rc = UNPACK_FAILED;
  if (close(fd) != 0 && rc == UNPACK_OK) rc = UNPACK_FAILED;
  return rc;
}

/* Entry names of a sound payload are plain names: nothing that climbs out of the tree. */
static int plain_path(const char* path) {
  for (const char* p = path; *p;) {
    const char* slash = strchr(p, '/');
    size_t n = slash ? (size_t)(slash - p) : strlen(p);
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return 0;
    p += n + (slash ? 1 : 0);
  }
  return 1;
}

/* The folders above a selected entry of a partial extraction. */
static int make_parents(const char* dest, const char* rel) {
  char path[PATH_MAX];
  if (snprintf(path, sizeof path, "%s/%s", dest, rel) >= (int)sizeof path) return -1;
  for (char* p = path + strlen(dest) + 1; (p = strchr(p, '/')) != NULL; p++) {
    *p = '\0';
    int rc = mkdir(path, 0755);
    *p = '/';
    if (rc != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

/* Unpacks the payload (or the entries the pattern selects) below `dest`, which must not
 * exist yet: nothing already there can redirect a write. A forwarded signal stops it
 * (interrupted_by says which); the caller removes what was written. */
static int unpack(sqfs* fs, const char* dest, const char* pattern) {
  if (mkdir(dest, 0700) != 0) {
    say("cannot create %s: %s", dest, strerror(errno));
    return UNPACK_FAILED;
  }
  sqfs_traverse trv;
  if (sqfs_traverse_open(&trv, fs, sqfs_inode_root(fs)) != SQFS_OK) return UNPACK_DAMAGED;
  sqfs_err err = SQFS_OK;
  int rc = UNPACK_OK;
  char path[PATH_MAX];
  while (rc == UNPACK_OK && sqfs_traverse_next(&trv, &err)) {
    if ((interrupted_by = pending_signal()) != 0) {
      rc = UNPACK_FAILED;
      break;
    }
    if (trv.dir_end || !rt_path_selected(pattern, trv.path)) continue;
    sqfs_inode inode;
    if (!plain_path(trv.path) || sqfs_inode_get(fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
      rc = UNPACK_DAMAGED;
      break;
    }
    if (snprintf(path, sizeof path, "%s/%s", dest, trv.path) >= (int)sizeof path ||
        (pattern && make_parents(dest, trv.path) != 0)) {
      rc = UNPACK_FAILED;
    } else {
      errno = 0;
      mode_t mode = inode.base.mode;
      if (S_ISDIR(mode)) {
        /* Kept writable by its owner, so that its entries can follow. */
        rc = mkdir(path, 0700) == 0 && chmod(path, (mode & 0777) | 0700) == 0 ? UNPACK_OK : UNPACK_FAILED;
      } else if (S_ISREG(mode)) {
        rc = write_file(fs, &inode, path);
      } else if (S_ISLNK(mode)) {
        char target[PATH_MAX];
        size_t size = sizeof target;
        if (sqfs_readlink(fs, &inode, target, &size) != SQFS_OK)
          rc = UNPACK_DAMAGED;
        else
          rc = symlink(target, path) == 0 ? UNPACK_OK : UNPACK_FAILED;
      } /* nothing else belongs in an image root */
    }
    if (rc == UNPACK_FAILED && !interrupted_by) say("cannot unpack %s: %s", path, strerror(errno));
  }
  if (err != SQFS_OK && rc == UNPACK_OK) rc = UNPACK_DAMAGED;
  sqfs_traverse_close(&trv);
  if (rc == UNPACK_DAMAGED) tell_damaged();
  return rc;
}

static int make_writable(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)ftw;
  if (flag == FTW_D) chmod(path, (st->st_mode & 0777) | 0700);
  return 0;
}

static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st, (void)flag, (void)ftw;
  remove(path);
  return 0;
}

/* Read-only directories of the image come back writable first, then everything goes,
 * deepest first, never following a link. */
static void remove_tree(const char* dir) {
  nftw(dir, make_writable, 16, FTW_PHYS);
  nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

/* ---- mounts ------------------------------------------------------------------------- */

/* fusermount3 checks a user's unmount against /etc/mtab and refuses without it; root
 * unmounts directly. */
static int can_unmount(void) {
  return geteuid() == 0 || access("/etc/mtab", R_OK) == 0;
}

static int unmount_dir(const char* dir) {
  if (geteuid() == 0) return umount2(dir, MNT_DETACH);
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    sigprocmask(SIG_SETMASK, &start_mask, NULL);
    execlp("fusermount3", "fusermount3", "-u", "-z", "-q", "--", dir, (char*)NULL);
    _exit(127);
  }
  int st;
  if (pid < 0) return -1;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : -1;
}

/* Mounts of earlier runs whose runtime was killed answer ENOTCONN: this user's FUSE mounts
 * named like ours go, and their folders with them. Nothing else is touched. */
static void remove_stale_mounts(void) {
  if (!can_unmount()) return;
  FILE* f = fopen("/proc/self/mountinfo", "re");
  if (!f) return;
  char* line = NULL;
  size_t cap = 0;
  char dir[PATH_MAX];
  while (getline(&line, &cap, f) > 0) {
    struct statfs fs;
    if (!rt_own_mount(line, MOUNT_PREFIX, (unsigned)getuid(), dir, sizeof dir)) continue;
    /* statfs always asks the server (a stat may be answered from the kernel's cache). */
    if (statfs(dir, &fs) == 0 || errno != ENOTCONN) continue;
    if (unmount_dir(dir) == 0 && rmdir(dir) == 0) say("removed %s, left mounted by an earlier run that was killed", dir);
  }
  free(line);
  fclose(f);
}

/* Unpacked trees of earlier runs: this user's folders named like ours whose lock no
 * runtime holds any more. A folder without its lock file is one still being made. */
static void remove_stale_trees(const char* base) {
  DIR* d = opendir(base);
  if (!d) return;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (strncmp(e->d_name, UNPACK_PREFIX, strlen(UNPACK_PREFIX)) != 0 ||
        strlen(e->d_name) != strlen(UNPACK_PREFIX) + 6)
      continue;
    char dir[PATH_MAX], lock[PATH_MAX + 8];
    struct stat st;
    if (snprintf(dir, sizeof dir, "%s/%s", base, e->d_name) >= (int)sizeof dir) continue;
    snprintf(lock, sizeof lock, "%s/lock", dir);
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    int fd = open(lock, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_tree(dir);
    close(fd);
  }
  closedir(d);
}

/* ---- running AppRun ----------------------------------------------------------------- */

static int child_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

/* Starts root/AppRun with the caller's arguments; SIGCHLD and the forwarded signals stay
 * blocked here and are read from the returned signalfd. The program ends with the runtime:
 * killed, the runtime can no longer serve the mount (or remove the tree), and a program
 * left on a dead mount fails at its next file read. -1 when nothing was started. */
static pid_t start_apprun(const char* root, char** argv, int* sigfd) {
  sigset_t set;
  blocked_set(&set);
  *sigfd = signalfd(-1, &set, SFD_CLOEXEC);
  if (*sigfd < 0) {
    say("cannot start the program: %s", strerror(errno));
    return -1;
  }
  char apprun[PATH_MAX];
  snprintf(apprun, sizeof apprun, "%s/AppRun", root);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
    sigprocmask(SIG_SETMASK, &start_mask, NULL);
    setenv("APPDIR", root, 1);
    argv[0] = apprun;
    execv(apprun, argv);
    fprintf(stderr, "Error: cannot start %s: %s\n", apprun, strerror(errno));
    _exit(1);
  }
  if (pid < 0) {
    say("cannot start the program: %s", strerror(errno));
    close(*sigfd);
    return -1;
  }
  return pid;
}

/* One signal from the signalfd: a forwarded one goes to the child; returns 1 with the
 * child's status in *status once it has ended. */
static int on_signal(int sigfd, pid_t child, int* status) {
  struct signalfd_siginfo si;
  if (read(sigfd, &si, sizeof si) != (ssize_t)sizeof si) return 0;
  if (si.ssi_signo != SIGCHLD) {
    kill(child, (int)si.ssi_signo);
    return 0;
  }
  int st;
  if (waitpid(child, &st, WNOHANG) == child) {
    *status = child_status(st);
    return 1;
  }
  return 0;
}

static int extract_and_run(sqfs* fs, char** argv) {
  char buf[PATH_MAX];
  const char* base = unpack_base(buf, sizeof buf);
  if (!base) return 1;
  remove_stale_trees(base);
  char dir[PATH_MAX];
  if (snprintf(dir, sizeof dir, "%s/" UNPACK_PREFIX "XXXXXX", base) >= (int)sizeof dir || !mkdtemp(dir)) {
    say("cannot create a temporary folder in %s: %s", base, strerror(errno));
    return 1;
  }
  /* Held while this run lasts, so that a later start tells this tree from a stale one. */
  char lock[PATH_MAX + 8], root[PATH_MAX + 8];
  snprintf(lock, sizeof lock, "%s/lock", dir);
  snprintf(root, sizeof root, "%s/root", dir);
  int lockfd = open(lock, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockfd >= 0) flock(lockfd, LOCK_EX);
  int status = 1;
  int rc = unpack(fs, root, NULL);
  if (rc == UNPACK_OK && !(interrupted_by = pending_signal())) {
    int sigfd;
    pid_t child = start_apprun(root, argv, &sigfd);
    if (child > 0) {
      while (!on_signal(sigfd, child, &status)) {}
      close(sigfd);
      status = after_run(status);
    }
  }
  if (interrupted_by) status = 128 + interrupted_by;
  remove_tree(dir);
  if (lockfd >= 0) close(lockfd);
  return status;
}

enum { MOUNT_UNUSABLE = -1, MOUNT_FAILED = -2 };

typedef struct {
  char dir[PATH_MAX];
  sqfs_ll_chan ch;
  int fd;
} mounted;

static void unmount_payload(mounted* m) {
  sqfs_ll_unmount(&m->ch, m->dir);
  rmdir(m->dir);
}

static int mount_payload(sqfs_ll* ll, mounted* m) {
  if (access("/dev/fuse", R_OK | W_OK) != 0 || !can_unmount()) return MOUNT_UNUSABLE;
  if (snprintf(m->dir, sizeof m->dir, "%s/" MOUNT_PREFIX "XXXXXX", temp_base()) >= (int)sizeof m->dir ||
      !mkdtemp(m->dir)) {
    say("cannot create a folder in %s: %s", temp_base(), strerror(errno));
    return MOUNT_FAILED;
  }
  char* fuse_argv[] = {"talvo-wallet", "-o", "ro", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  static struct fuse_lowlevel_ops ops;
  ops.getattr = sqfs_ll_op_getattr;
  ops.opendir = sqfs_ll_op_opendir;
  ops.releasedir = sqfs_ll_op_releasedir;
  ops.readdir = sqfs_ll_op_readdir;
  ops.lookup = sqfs_ll_op_lookup;
  ops.open = sqfs_ll_op_open;
  ops.create = sqfs_ll_op_create;
  ops.release = sqfs_ll_op_release;
  ops.read = sqfs_ll_op_read;
  ops.readlink = sqfs_ll_op_readlink;
  ops.listxattr = sqfs_ll_op_listxattr;
  ops.getxattr = sqfs_ll_op_getxattr;
  ops.forget = sqfs_ll_op_forget;
  ops.statfs = stfs_ll_op_statfs;

  /* fusermount3 reports its own failures; they only mean unpacking instead. */
  int saved = dup(STDERR_FILENO), devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) dup2(devnull, STDERR_FILENO);
  sqfs_err done = sqfs_ll_mount(&m->ch, m->dir, &args, &ops, sizeof ops, ll);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (devnull >= 0) close(devnull);
  if (done != SQFS_OK) {
    rmdir(m->dir);
    return MOUNT_UNUSABLE;
  }
  m->fd = fuse_session_fd(m->ch.session);
  fcntl(m->fd, F_SETFD, FD_CLOEXEC);
  /* A request that poll reported can be gone by the time it is read: the kernel withdraws a
   * request not yet read when its sender meets a fatal signal (the SIGTERM just forwarded,
   * say). A blocking read would then wait for a request that never comes, with the
   * program's end unread on the signalfd; this one answers EAGAIN and the loop polls again. */
  int flags = fcntl(m->fd, F_GETFL);
  if (flags < 0 || fcntl(m->fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    say("cannot serve the mount: %s", strerror(errno));
    unmount_payload(m);
    return MOUNT_FAILED;
  }
  return 0;
}

/* Serves the mount until the child has ended (child > 0) or, with no child, until a
 * forwarded signal; returns the child's status (0 for the signal), or -1 when the mount can
 * no longer be served first. */
static int serve(mounted* m, int sigfd, pid_t child) {
  int status = -1;
  struct fuse_buf buf = {.mem = NULL};
  struct pollfd fds[2] = {{.fd = sigfd, .events = POLLIN}, {.fd = m->fd, .events = POLLIN}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      if (child > 0 && on_signal(sigfd, child, &status)) break;
      if (child <= 0) {
        struct signalfd_siginfo si;
        if (read(sigfd, &si, sizeof si) == (ssize_t)sizeof si && si.ssi_signo != SIGCHLD) {
          status = 0;
          break;
        }
      }
    }
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    if (fds[1].revents & POLLIN) {
      int r = fuse_session_receive_buf(m->ch.session, &buf);
      if (r == -EINTR || r == -EAGAIN) continue; /* EAGAIN: the request was withdrawn */
      if (r <= 0) break;
      fuse_session_process_buf(m->ch.session, &buf);
    }
  }
  free(buf.mem);
  return status;
}

static int mount_and_run(sqfs_ll* ll, char** argv, int* status) {
  mounted m;
  int rc = mount_payload(ll, &m);
  if (rc != 0) return rc;
  int sig = pending_signal(), sigfd = -1;
  pid_t child = sig ? -1 : start_apprun(m.dir, argv, &sigfd);
  int unmounted = 0;
  if (child > 0) {
    int served = serve(&m, sigfd, child);
    if (served < 0) {
      /* Unmounted from outside (or its device failed) while the program runs on: the mount
       * goes first, closing the device, so that whatever the program still asks of it fails
       * instead of waiting for an answer nobody gives; the program is then waited for, and
       * signals still reach it. */
      unmount_payload(&m);
      unmounted = 1;
      while (!on_signal(sigfd, child, &served)) {}
    }
    *status = after_run(served);
    close(sigfd);
  } else {
    *status = sig ? 128 + sig : 1;
  }
  if (!unmounted) unmount_payload(&m);
  return 0;
}

/* --appimage-mount: the mount point on standard output, served until a forwarded signal. */
static int mount_only(sqfs_ll* ll) {
  mounted m;
  int rc = mount_payload(ll, &m);
  if (rc == MOUNT_UNUSABLE) fprintf(stderr, "Error: FUSE cannot be used here, so the image cannot be mounted\n");
  if (rc != 0) return 1;
  printf("%s\n", m.dir);
  fflush(stdout);
  sigset_t set;
  blocked_set(&set);
  int sigfd = signalfd(-1, &set, SFD_CLOEXEC), status = 1;
  if (sigfd >= 0) {
    if (!pending_signal()) serve(&m, sigfd, -1); /* until a signal, or the mount is gone */
    status = 0;
    close(sigfd);
  }
  unmount_payload(&m);
  return status;
}

/* ---- options ------------------------------------------------------------------------ */

static void print_help(const char* name) {
  printf("Usage: %s [OPTION | PROGRAM ARGUMENTS...]\n"
         "Starts TALVO Wallet from this image; any argument but the options below goes to the program.\n\n"
         "  --appimage-help               show this text\n"
         "  --appimage-version            show the version of the image's runtime\n"
         "  --appimage-offset             show where the image's file system starts in the file\n"
         "  --appimage-extract [PATTERN]  unpack the file system (or the paths PATTERN matches,\n"
         "                                a shell pattern such as 'usr/share/*') into ./squashfs-root\n"
         "  --appimage-extract-and-run    unpack into a temporary folder, run, remove it\n"
         "  --appimage-mount              mount the file system, show where, keep it until interrupted\n"
         "  --appimage-updateinformation  show the image's update information\n"
         "  --appimage-signature          show the image's signature\n"
         "  --appimage-verify             check the file system against the digest the image carries\n\n"
         "TARGET_APPIMAGE=FILE reads FILE's file system instead of this one's; "
         "APPIMAGE_EXTRACT_AND_RUN=1 is --appimage-extract-and-run.\n",
         name);
}

static int print_section(const char* name, size_t size) {
  char* text = calloc(1, size + 1);
  if (!text) return 1;
  read_section(name, text, size + 1);
  if (text[0]) printf("%s\n", text);
  free(text);
  return 0;
}

static int extract(sqfs* fs, const char* pattern) {
  if (access("squashfs-root", F_OK) == 0) {
    fprintf(stderr, "Error: squashfs-root already exists here; remove it or unpack in another folder\n");
    return 1;
  }
  int rc = unpack(fs, "squashfs-root", pattern);
  if (rc == UNPACK_OK && chmod("squashfs-root", 0755) == 0) {
    printf("squashfs-root\n");
    return 0;
  }
  remove_tree("squashfs-root");
  return interrupted_by ? 128 + interrupted_by : 1;
}

int main(int argc, char** argv) {
  /* Until a child runs, a signal is only noted; every way out below then cleans up. */
  sigset_t set;
  blocked_set(&set);
  sigprocmask(SIG_BLOCK, &set, &start_mask);

  static char self[PATH_MAX], target[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) {
    fprintf(stderr, "Error: Could not access /proc/self/exe\n");
    return 1;
  }
  image_path = self;
  const char* other = getenv("TARGET_APPIMAGE");
  if (other && *other) {
    if (!realpath(other, target)) {
      fprintf(stderr, "Error: cannot read TARGET_APPIMAGE %s: %s\n", other, strerror(errno));
      return 1;
    }
    image_path = target;
  }

  rt_option option = rt_parse_option(argc > 1 ? argv[1] : NULL);
  switch (option) {
    case RT_HELP:
      print_help(argv[0]);
      return 0;
    case RT_VERSION:
      printf("TALVO Wallet image runtime %s\n", TALVO_RUNTIME_VERSION);
      return 0;
    case RT_UPDATE_INFO:
      return print_section(".upd_info", UPD_INFO_SIZE);
    case RT_SIGNATURE:
      return print_section(".sha256_sig", SIGNATURE_SIZE);
    default:
      break;
  }

  off_t offset;
  if (checked_payload(&offset) != 0) return 1;
  payload_at = offset;
  if (option == RT_OFFSET) {
    printf("%lld\n", (long long)offset);
    return 0;
  }
  if (option == RT_VERIFY) {
    int intact = payload_intact();
    if (intact == 1) printf("%s: the payload matches its digest\n", image_path);
    if (intact == 0) tell_damaged();
    if (intact < 0) fprintf(stderr, "Error: %s carries no digest of its payload\n", image_path);
    return intact == 1 ? 0 : 1;
  }
  sqfs_ll* ll = sqfs_ll_open(image_path, (size_t)offset);
  if (!ll) {
    tell_damaged();
    return 1;
  }
  if (option == RT_EXTRACT) return extract(&ll->fs, argc > 2 ? argv[2] : NULL);
  if (option == RT_MOUNT) {
    remove_stale_mounts();
    return mount_only(ll);
  }

  if (check_glibc() != 0) return 1;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) setenv("OWD", cwd, 1);
  setenv("APPIMAGE", image_path, 1);
  setenv("ARGV0", argv[0], 1);
  const char* extract_env = getenv("APPIMAGE_EXTRACT_AND_RUN");
  int extract_first = option == RT_EXTRACT_AND_RUN || (extract_env && strcmp(extract_env, "1") == 0);
  if (option == RT_EXTRACT_AND_RUN) {
    /* The option is the runtime's; the program gets the rest. */
    argv[1] = argv[0];
    argv++;
  }
  if (!extract_first) {
    remove_stale_mounts();
    int status = -1;
    int rc = mount_and_run(ll, argv, &status);
    if (rc == 0) return status;
    if (rc == MOUNT_FAILED) return 1;
    if (access("/dev/fuse", F_OK) == 0 && !can_unmount())
      say("without /etc/mtab a mount could not be removed after the run; unpacking into a temporary folder instead");
    else
      say("FUSE cannot be used here; unpacking into a temporary folder instead");
  }
  return extract_and_run(&ll->fs, argv);
}

/* The payload is always zstd (checked above); squashfuse's other decoders are never
 * reached, so they fail instead of pulling in four more static libraries. */
int LZ4_decompress_safe(const char* src, char* dst, int n, int cap) {
  (void)src, (void)dst, (void)n, (void)cap;
  return -1;
}
int lzo1x_decompress_safe(const unsigned char* src, unsigned long n, unsigned char* dst, unsigned long* cap,
                          void* wrk) {
  (void)src, (void)n, (void)dst, (void)cap, (void)wrk;
  return -1;
}
int lzma_stream_buffer_decode(void* memlimit, unsigned flags, const void* allocator, const unsigned char* in,
                              size_t* in_pos, size_t in_size, unsigned char* out, size_t* out_pos,
                              size_t out_size) {
  (void)memlimit, (void)flags, (void)allocator, (void)in, (void)in_pos, (void)in_size, (void)out,
      (void)out_pos, (void)out_size;
  return 9;
}
int uncompress(unsigned char* dst, unsigned long* dst_len, const unsigned char* src, unsigned long src_len) {
  (void)dst, (void)dst_len, (void)src, (void)src_len;
  return -3;
}
