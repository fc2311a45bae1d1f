/* The head of the application image file: a static program followed by a zstd squashfs
 * of the image root. Started, it mounts that payload read-only through FUSE (or, where
 * FUSE cannot be used or APPIMAGE_EXTRACT_AND_RUN=1, unpacks it into a private temporary
 * folder), runs the root's AppRun with APPIMAGE, APPDIR and ARGV0 set, passes on its exit
 * status and signals, then unmounts (or removes the folder).
 *
 *   --appimage-extract   unpack the payload into ./squashfs-root and stop
 *   --appimage-offset    print the payload's offset in the file and stop
 */
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <squashfuse/ll.h>
#include <squashfuse/traverse.h>

#define SQUASHFS_MAGIC_LE 0x73717368u
#define SQUASHFS_ZSTD 6

static const char* self_path;

static void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("talvo-wallet: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

/* The payload starts where the runtime's own ELF file ends: past its section headers and
 * every segment, whichever lies further. */
static int payload_offset(int fd, off_t* out) {
  Elf64_Ehdr eh;
  if (pread(fd, &eh, sizeof eh, 0) != (ssize_t)sizeof eh) return -1;
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return -1;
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

/* A payload that is missing, cut short or not ours gets one line and status 1 before
 * anything is mounted or unpacked. */
static off_t checked_payload(void) {
  int fd = open(self_path, O_RDONLY | O_CLOEXEC);
  off_t offset = 0;
  struct stat st;
  unsigned char sb[96];
  int ok = fd >= 0 && fstat(fd, &st) == 0 && payload_offset(fd, &offset) == 0 &&
           pread(fd, sb, sizeof sb, offset) == (ssize_t)sizeof sb;
  if (fd >= 0) close(fd);
  if (ok) {
    uint32_t magic;
    uint16_t compression;
    uint64_t bytes_used;
    memcpy(&magic, sb, 4);
    memcpy(&compression, sb + 20, 2);
    memcpy(&bytes_used, sb + 40, 8);
    ok = magic == SQUASHFS_MAGIC_LE && compression == SQUASHFS_ZSTD &&
         bytes_used <= (uint64_t)(st.st_size - offset);
  }
  if (!ok) {
    fprintf(stderr, "Error: %s is damaged or incomplete (no intact image payload); download it again\n",
            self_path);
    exit(1);
  }
  return offset;
}

static sqfs_ll* open_payload(off_t offset) {
  sqfs_ll* ll = sqfs_ll_open(self_path, (size_t)offset);
  if (!ll) {
    fprintf(stderr, "Error: %s is damaged or incomplete (no intact image payload); download it again\n",
            self_path);
    exit(1);
  }
  return ll;
}

/* ---- unpacking ---------------------------------------------------------------------- */

static int write_file(sqfs* fs, sqfs_inode* inode, const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  static char buf[1 << 17];
  sqfs_off_t size = (sqfs_off_t)inode->xtra.reg.file_size;
  for (sqfs_off_t at = 0; at < size;) {
    sqfs_off_t n = size - at < (sqfs_off_t)sizeof buf ? size - at : (sqfs_off_t)sizeof buf;
    if (sqfs_read_range(fs, inode, at, &n, buf) != SQFS_OK || n <= 0) goto fail;
    for (sqfs_off_t done = 0; done < n;) {
      ssize_t w = write(fd, buf + done, (size_t)(n - done));
      if (w < 0) goto fail;
      done += w;
    }
    at += n;
  }
  if (fchmod(fd, inode->base.mode & 0777) != 0) goto fail;
  return close(fd);
fail:
  close(fd);
  return -1;
}

/* Unpacks the payload below `dest`, which must not exist yet: nothing already there can
 * redirect a write. */
static int unpack(sqfs* fs, const char* dest) {
  if (mkdir(dest, 0700) != 0) {
    say("cannot create %s: %s", dest, strerror(errno));
    return -1;
  }
  sqfs_traverse trv;
  if (sqfs_traverse_open(&trv, fs, sqfs_inode_root(fs)) != SQFS_OK) return -1;
  sqfs_err err = SQFS_OK;
  int rc = 0;
  char path[PATH_MAX];
  while (rc == 0 && sqfs_traverse_next(&trv, &err)) {
    sqfs_inode inode;
    if (snprintf(path, sizeof path, "%s/%s", dest, trv.path) >= (int)sizeof path ||
        sqfs_inode_get(fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
      rc = -1;
      break;
    }
    mode_t mode = inode.base.mode;
    if (trv.dir_end) {
      continue;
    } else if (S_ISDIR(mode)) {
      /* Kept writable by its owner, so that its entries can follow. */
      rc = mkdir(path, 0700) == 0 ? chmod(path, (mode & 0777) | 0700) : -1;
    } else if (S_ISREG(mode)) {
      rc = write_file(fs, &inode, path);
    } else if (S_ISLNK(mode)) {
      char target[PATH_MAX];
      size_t size = sizeof target;
      rc = sqfs_readlink(fs, &inode, target, &size) == SQFS_OK ? symlink(target, path) : -1;
    }  /* nothing else belongs in an image root */
    if (rc != 0) say("cannot unpack %s: %s", path, errno ? strerror(errno) : "read error");
  }
  if (err != SQFS_OK) rc = -1;
  sqfs_traverse_close(&trv);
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

/* ---- running AppRun ----------------------------------------------------------------- */

static const int forwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

static int child_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

/* Starts root/AppRun with the caller's arguments; SIGCHLD and the forwarded signals stay
 * blocked here and are read from the returned signalfd. */
static pid_t start_apprun(const char* root, char** argv, int* sigfd) {
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  for (size_t i = 0; i < sizeof forwarded / sizeof *forwarded; i++) sigaddset(&set, forwarded[i]);
  sigprocmask(SIG_BLOCK, &set, &old);
  *sigfd = signalfd(-1, &set, SFD_CLOEXEC);
  char apprun[PATH_MAX];
  snprintf(apprun, sizeof apprun, "%s/AppRun", root);
  pid_t pid = fork();
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &old, NULL);
    setenv("APPDIR", root, 1);
    argv[0] = apprun;
    execv(apprun, argv);
    fprintf(stderr, "Error: cannot start %s: %s\n", apprun, strerror(errno));
    _exit(1);
  }
  if (pid < 0 || *sigfd < 0) {
    say("cannot start the program: %s", strerror(errno));
    exit(1);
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
  const char* tmp = getenv("TMPDIR");
  char dir[PATH_MAX];
  snprintf(dir, sizeof dir, "%s/.talvo-wallet-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(dir)) {
    say("cannot create a temporary folder in %s: %s", tmp && *tmp ? tmp : "/tmp", strerror(errno));
    return 1;
  }
  char root[PATH_MAX + 8];
  snprintf(root, sizeof root, "%s/root", dir);
  int status = 1;
  if (unpack(fs, root) == 0) {
    int sigfd;
    pid_t child = start_apprun(root, argv, &sigfd);
    while (!on_signal(sigfd, child, &status)) {}
    close(sigfd);
  }
  remove_tree(dir);
  return status;
}

static int mount_and_run(sqfs_ll* ll, char** argv, int* status) {
  const char* tmp = getenv("TMPDIR");
  char dir[PATH_MAX];
  snprintf(dir, sizeof dir, "%s/.mount_talvo-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (access("/dev/fuse", R_OK | W_OK) != 0 || !mkdtemp(dir)) return -1;

  /* Unmounted (lazily, by fusermount3) once AppRun has ended and the folder removed. */
  char* fuse_argv[] = {"talvo-wallet", "-o", "ro", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  struct fuse_lowlevel_ops ops;
  memset(&ops, 0, sizeof ops);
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
  sqfs_ll_chan ch;
  sqfs_err mounted = sqfs_ll_mount(&ch, dir, &args, &ops, sizeof ops, ll);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (devnull >= 0) close(devnull);
  if (mounted != SQFS_OK) {
    rmdir(dir);
    return -1;
  }
  int fusefd = fuse_session_fd(ch.session);
  fcntl(fusefd, F_SETFD, FD_CLOEXEC);

  int sigfd;
  pid_t child = start_apprun(dir, argv, &sigfd);
  struct fuse_buf buf = {.mem = NULL};
  struct pollfd fds[2] = {{.fd = sigfd, .events = POLLIN}, {.fd = fusefd, .events = POLLIN}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[0].revents & POLLIN) && on_signal(sigfd, child, status)) break;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    if (fds[1].revents & POLLIN) {
      int r = fuse_session_receive_buf(ch.session, &buf);
      if (r == -EINTR || r == -EAGAIN) continue;
      if (r <= 0) break;
      fuse_session_process_buf(ch.session, &buf);
    }
  }
  free(buf.mem);
  close(sigfd);
  /* Unmounted from outside while the program still ran: it keeps running; wait for it. */
  if (*status < 0) {
    int st;
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {}
    *status = child_status(st);
  }
  sqfs_ll_unmount(&ch, dir);
  rmdir(dir);
  return 0;
}

int main(int argc, char** argv) {
  static char self[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) {
    fprintf(stderr, "Error: Could not access /proc/self/exe\n");
    return 1;
  }
  self_path = self;
  off_t offset = checked_payload();

  if (argc > 1 && strcmp(argv[1], "--appimage-offset") == 0) {
    printf("%lld\n", (long long)offset);
    return 0;
  }
  sqfs_ll* ll = open_payload(offset);
  if (argc > 1 && strcmp(argv[1], "--appimage-extract") == 0) {
    if (unpack(&ll->fs, "squashfs-root") != 0 || chmod("squashfs-root", 0755) != 0) return 1;
    printf("squashfs-root\n");
    return 0;
  }

  setenv("APPIMAGE", self, 1);
  setenv("ARGV0", argv[0], 1);
  const char* extract = getenv("APPIMAGE_EXTRACT_AND_RUN");
  if (!(extract && strcmp(extract, "1") == 0)) {
    int status = -1;
    if (mount_and_run(ll, argv, &status) == 0) return status;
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
