/* The bodies of the cost-growth table, written the same way by the wallet's bench build and
 * by the bare-engine baseline (and, in JavaScript, by the bench page), so both programs carry
 * exactly the same bytes.
 *
 * JSON: an array of short strings, ["jjj…","jjj…",…], like a list of records rather than one
 * long string, so the readers and writers meet many values. Raw: the bytes i % 251. */
#ifndef TALVO_BENCH_SIZED_BODY_H
#define TALVO_BENCH_SIZED_BODY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The smallest size either writer accepts. */
#define BENCH_SIZED_MIN 4u
/* Items of the JSON array: a quote, 62 letters, a quote. */
#define BENCH_SIZED_ITEM 64u

/* Writes exactly n bytes of JSON (n >= BENCH_SIZED_MIN). */
static inline void bench_sized_json(char *out, size_t n) {
  size_t p = 0;
  out[p++] = '[';
  /* A full item and its comma, while a last item of two bytes and the ']' still fit. */
  while (n - p >= BENCH_SIZED_ITEM + 1 + 2 + 1) {
    out[p++] = '"';
    memset(out + p, 'j', BENCH_SIZED_ITEM - 2);
    p += BENCH_SIZED_ITEM - 2;
    out[p++] = '"';
    out[p++] = ',';
  }
  const size_t last = n - p - 1;
  out[p++] = '"';
  memset(out + p, 'j', last - 2);
  p += last - 2;
  out[p++] = '"';
  out[p] = ']';
}

static inline void bench_sized_raw(uint8_t *out, size_t n) {
  for (size_t i = 0; i < n; i++) out[i] = (uint8_t)(i % 251);
}

#endif
