/*
 * Turns text and bytes the caller already holds into small decisions: an option from an argument,
 * an order of versions, a selected path, a mount of one's own, a digest. Apart from the hash, the
 * functions keep no state between calls and write results into buffers the caller sizes. The hash
 * keeps its progress in an rt_sha256, which must pass through init, then any number of updates,
 * then hex. The macro has to stand before the first include, because string.h declares memmem only
 * when it is set.
 */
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
      {"--appimage-verify", RT_VERIFY},
  };
  if (!arg) return RT_RUN;
  /* Whole strings are compared, so "--appimage-extract-and-run" is not taken for
     "--appimage-extract", and an unknown "--appimage-x" falls through to RT_RUN. */
  for (size_t i = 0; i < sizeof options / sizeof *options; i++)
    if (strcmp(arg, options[i].name) == 0) return options[i].option;
  return RT_RUN;
}

int rt_version_compare(const char* a, const char* b) {
  for (;;) {
    char *end_a, *end_b;
    /* Parts compare as numbers, not text: for "2.36" and "2.4" the second round sees 36 and 4 and
       returns 1. strtoul gives 0 for an empty part. */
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
    /* A number must start with a digit and leave room for the NUL; otherwise the search goes on
       behind this marker. "release version 2.39." yields "2.39". */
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
  /* A path that does not fit the buffer with its NUL is selected by no pattern. */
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
    /* A first digit of at most 3 keeps the value within one byte; "\040" gives 0 * 64 + 4 * 8 + 0
       = 32, a space. */
    if (c == '\\' && i + 3 < n && in[i + 1] >= '0' && in[i + 1] <= '3') {
      c = (char)((in[i + 1] - '0') * 64 + (in[i + 2] - '0') * 8 + (in[i + 3] - '0'));
      i += 3;
    }
    /* Keeps one byte free for the closing NUL. */
    if (o + 1 >= out_size) return -1;
    out[o++] = c;
  }
  out[o] = '\0';
  return 0;
}

int rt_own_mount(const char* line, const char* prefix, unsigned uid, char* out, size_t out_size) {
  /* Fields: id parent dev root MOUNT-POINT options [optional...] - TYPE SOURCE SUPER-OPTIONS */
  const char* fields[64];
  /* The fields point into line and have no NUL of their own, so each is compared through its
     length. */
  size_t lengths[64], count = 0;
  for (const char* p = line; *p && *p != '\n' && count < 64;) {
    while (*p == ' ') p++;
    if (!*p || *p == '\n') break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\n') p++;
    fields[count] = start;
    lengths[count++] = (size_t)(p - start);
  }
  /* Six fixed fields come first, so the separator can be at index 6 at the earliest; the number of
     optional fields before it varies. */
  size_t dash = 6;
  while (dash < count && !(lengths[dash] == 1 && fields[dash][0] == '-')) dash++;
  if (dash + 3 >= count) return 0;
  const char* type = fields[dash + 1];
  size_t type_len = lengths[dash + 1];
  /* Accepts "fuse" and "fuse.name", but not "fuseblk". */
  if (!(type_len == 4 && memcmp(type, "fuse", 4) == 0) && !(type_len > 5 && memcmp(type, "fuse.", 5) == 0))
    return 0;

  char want[32];
  snprintf(want, sizeof want, "user_id=%u", uid);
  const char* opts = fields[dash + 3];
  size_t opts_len = lengths[dash + 3], want_len = strlen(want);
  int owned = 0;
  for (size_t i = 0; i + want_len <= opts_len; i++) {
    /* The match must fill a whole comma-separated option, or uid 100 would also match
       "user_id=1000". */
    if ((i == 0 || opts[i - 1] == ',') && memcmp(opts + i, want, want_len) == 0 &&
        (i + want_len == opts_len || opts[i + want_len] == ',')) {
      owned = 1;
      break;
    }
  }
  if (!owned) return 0;

  /* Unescaping precedes the name check, so out may be filled even when the result is 0. */
  if (unescape(fields[4], lengths[4], out, out_size) != 0) return 0;
  const char* name = strrchr(out, '/');
  name = name ? name + 1 : out;
  size_t prefix_len = strlen(prefix);
  return strncmp(name, prefix, prefix_len) == 0 && strlen(name) == prefix_len + 6;
}

/* ---- SHA-256 (FIPS 180-4) ----------------------------------------------------------- */

static const unsigned int K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

/* n must be between 1 and 31, since a shift by 32 is undefined. */
static unsigned int rotr(unsigned int x, int n) {
  return (x >> n) | (x << (32 - n));
}

static void sha256_block(unsigned int state[8], const unsigned char* p) {
  unsigned int w[64];
  for (int i = 0; i < 16; i++)
    w[i] = (unsigned int)p[4 * i] << 24 | (unsigned int)p[4 * i + 1] << 16 | (unsigned int)p[4 * i + 2] << 8 |
           p[4 * i + 3];
  for (int i = 16; i < 64; i++) {
    unsigned int s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    unsigned int s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  unsigned int a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
               h = state[7];
  for (int i = 0; i < 64; i++) {
    unsigned int t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    unsigned int t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    /* The order matters: each variable takes its neighbour's old value before that neighbour is
       overwritten, and e reads d before d changes. */
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

void rt_sha256_init(rt_sha256* h) {
  static const unsigned int initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(h->state, initial, sizeof initial);
  h->length = 0;
  h->used = 0;
}

void rt_sha256_update(rt_sha256* h, const void* data, size_t size) {
  const unsigned char* p = data;
  h->length += size;
  if (h->used) {
    /* Tops up a partly filled block first. With 60 bytes waiting and 100 arriving, 4 complete that
       block, 64 are hashed straight from the input and 32 stay for the next call. */
    size_t n = 64 - h->used < size ? 64 - h->used : size;
    memcpy(h->block + h->used, p, n);
    h->used += n, p += n, size -= n;
    if (h->used < 64) return;
    sha256_block(h->state, h->block);
    h->used = 0;
  }
  for (; size >= 64; p += 64, size -= 64) sha256_block(h->state, p);
  memcpy(h->block, p, size);
  h->used = size;
}

void rt_sha256_hex(rt_sha256* h, char out[65]) {
  /* Taken before the padding goes through update, which would add to length. */
  unsigned long long bits = h->length * 8;
  unsigned char pad[72] = {0x80};
  /* Pads so that the 8 length bytes end a block: 3 used bytes give n = 53, and 3 + 53 + 8 = 64.
     From 56 used bytes on, the length needs a second block; n is then at most 64, which fills pad
     exactly. The padding changes the state, so h needs a new init before another message. */
  size_t n = (h->used < 56 ? 56 : 120) - h->used;
  for (int i = 0; i < 8; i++) pad[n + i] = (unsigned char)(bits >> (56 - 8 * i));
  rt_sha256_update(h, pad, n + 8);
  /* Each NUL is overwritten by the next eight digits; the last one lands in out[64]. */
  for (int i = 0; i < 8; i++) snprintf(out + 8 * i, 9, "%08x", h->state[i]);
}
