#pragma once
// The TLS library, opened on the first call instead of at load time, so that
// a process that never speaks TLS does not pay for loading it and the
// cryptography stack under it. Each function forwards to the function of the
// same name without the prefix; while the library cannot be opened they fail
// the way a refusal of that function would (NULL, -1, an error text).
#include <sys/types.h>
#include <tls.h>

#include <cstddef>
#include <cstdint>

// 1 when the TLS library is (or could now be) opened, else 0.
int32_t tlsload_available();

tls *tlsload_client();
int tlsload_close(tls *ctx);
void tlsload_free(tls *ctx);
int tlsload_configure(tls *ctx, tls_config *config);
const char *tlsload_error(tls *ctx);
int tlsload_connect_cbs(tls *ctx, tls_read_cb readcb, tls_write_cb writecb, void *arg,
                        const char *servername);
int tlsload_handshake(tls *ctx);
ssize_t tlsload_read(tls *ctx, void *buf, size_t len);
ssize_t tlsload_write(tls *ctx, const void *buf, size_t len);
tls_config *tlsload_config_new();
void tlsload_config_free(tls_config *config);
int tlsload_config_set_ca_file(tls_config *config, const char *file);
int tlsload_config_set_ca_mem(tls_config *config, const uint8_t *mem, size_t len);
int tlsload_config_set_ca_path(tls_config *config, const char *path);
const char *tlsload_default_ca_cert_file();
