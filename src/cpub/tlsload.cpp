/*
 * Forwards calls to libtls through function pointers resolved at run time. The shared object is
 * opened on first use and its handle kept; each wrapper then keeps its own pointer in a local
 * static, so both steps happen once even with several threads. Pointer types come from the
 * declarations in tls.h, and a null pointer selects the wrapper's fallback result.
 */
#include "cpub/tlsload.h"

#include "cpub/dynload.h"

#ifndef KOVRA_TLS_SONAME
#define KOVRA_TLS_SONAME "libtls.so"
#endif

namespace {

// libtls, opened once (thread-safe static initialisation); NULL when it
// cannot be.
void *library() {
  // A null result is kept too, so a failed open is not tried again in this process.
  static void *const handle = dynload_open(KOVRA_TLS_SONAME, "libtls.so");
  return handle;
}

// Each wrapper looks its function up once.
#define TLSLOAD_FN(name) \
  static auto *const fn = dynload_sym<decltype(::name)>(library(), #name)

const char *const kMissing = "the TLS library (" KOVRA_TLS_SONAME ") cannot be loaded";

}  // namespace

// Asking already opens the library if nothing has yet.
int32_t tlsload_available() { return library() ? 1 : 0; }

tls *tlsload_client() {
  TLSLOAD_FN(tls_client);
  return fn ? fn() : nullptr;
}

int tlsload_close(tls *ctx) {
  TLSLOAD_FN(tls_close);
  return fn ? fn(ctx) : -1;
}

void tlsload_free(tls *ctx) {
  TLSLOAD_FN(tls_free);
  if (fn) fn(ctx);
}

int tlsload_configure(tls *ctx, tls_config *config) {
  TLSLOAD_FN(tls_configure);
  return fn ? fn(ctx, config) : -1;
}

const char *tlsload_error(tls *ctx) {
  TLSLOAD_FN(tls_error);
  // The fallback text does not use ctx, so it can be fetched even when tlsload_client gave null.
  return fn ? fn(ctx) : kMissing;
}

int tlsload_connect_cbs(tls *ctx, tls_read_cb readcb, tls_write_cb writecb, void *arg,
                        const char *servername) {
  TLSLOAD_FN(tls_connect_cbs);
  return fn ? fn(ctx, readcb, writecb, arg, servername) : -1;
}

int tlsload_handshake(tls *ctx) {
  TLSLOAD_FN(tls_handshake);
  return fn ? fn(ctx) : -1;
}

ssize_t tlsload_read(tls *ctx, void *buf, size_t len) {
  TLSLOAD_FN(tls_read);
  // -1 differs from TLS_WANT_POLLIN and TLS_WANT_POLLOUT, so a caller that retries on those does
  // not loop here.
  return fn ? fn(ctx, buf, len) : -1;
}

ssize_t tlsload_write(tls *ctx, const void *buf, size_t len) {
  TLSLOAD_FN(tls_write);
  return fn ? fn(ctx, buf, len) : -1;
}

tls_config *tlsload_config_new() {
  TLSLOAD_FN(tls_config_new);
  return fn ? fn() : nullptr;
}

void tlsload_config_free(tls_config *config) {
  TLSLOAD_FN(tls_config_free);
  if (fn) fn(config);
}

int tlsload_config_set_ca_file(tls_config *config, const char *file) {
  TLSLOAD_FN(tls_config_set_ca_file);
  return fn ? fn(config, file) : -1;
}

int tlsload_config_set_ca_mem(tls_config *config, const uint8_t *mem, size_t len) {
  TLSLOAD_FN(tls_config_set_ca_mem);
  return fn ? fn(config, mem, len) : -1;
}

int tlsload_config_set_ca_path(tls_config *config, const char *path) {
  TLSLOAD_FN(tls_config_set_ca_path);
  return fn ? fn(config, path) : -1;
}

const char *tlsload_default_ca_cert_file() {
  TLSLOAD_FN(tls_default_ca_cert_file);
  return fn ? fn() : "";
}
