/* Preloaded by the application image's hook on hosts whose CA bundle is not at Debian's
 * path, the only one the carried GnuTLS knows: after GnuTLS has added its system trust, the
 * bundle the hook found (TALVO_CA_BUNDLE) is added too. Needs nothing but libc, so it is
 * harmless in processes without GnuTLS. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

typedef int (*add_system_trust_fn)(void* list, unsigned tl_flags, unsigned tl_vflags);
typedef int (*add_trust_file_fn)(void* list, const char* ca_file, const char* crl_file, int type,
                                 unsigned tl_flags, unsigned tl_vflags);

enum { X509_FMT_PEM = 1 };

__attribute__((visibility("default"))) int gnutls_x509_trust_list_add_system_trust(void* list, unsigned tl_flags,
                                                                                    unsigned tl_vflags) {
  // GIO loads its TLS backend, and GnuTLS with it, outside the global scope that RTLD_NEXT
  // searches; the caller has GnuTLS loaded, so ask that library itself.
  void* gnutls = dlopen("libgnutls.so.30", RTLD_NOW | RTLD_NOLOAD);
  void* from = gnutls ? gnutls : RTLD_NEXT;
  add_system_trust_fn system_trust = (add_system_trust_fn)dlsym(from, "gnutls_x509_trust_list_add_system_trust");
  add_trust_file_fn trust_file = (add_trust_file_fn)dlsym(from, "gnutls_x509_trust_list_add_trust_file");
  int added = system_trust ? system_trust(list, tl_flags, tl_vflags) : 0;
  const char* bundle = getenv("TALVO_CA_BUNDLE");
  int more = trust_file && bundle && *bundle ? trust_file(list, bundle, NULL, X509_FMT_PEM, tl_flags, tl_vflags) : 0;
  if (gnutls) dlclose(gnutls);
  if (more <= 0) return added;
  return (added > 0 ? added : 0) + more;
}
