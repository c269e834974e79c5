// The client of the remote optimization server: the requests of the protocol
// over an HTTP/1.1 connection (from the environment's pool, or over the
// host's own read and write functions), the synchronous solve and the
// asynchronous job calls. The exported KVR_optimizermt, KVR_optimizecb and
// KVR_async... are declared in kovra.h.
//
// Credentials: an access token goes only over TLS or to a loopback address
// (the cb variants are the host's own transport) and appears in no log line,
// message or last error; "user:pass@" is cut from every URL shown or used.
// Text that the server sends into the log or an error loses its control
// bytes but tab and line feed.
#ifndef KOVRA_API_KOVRARMT_H
#define KOVRA_API_KOVRARMT_H

#include <cstdint>
#include <string>
#include <string_view>

#include <kovra.h>

struct kvrtaskt;

// The URL without "user:pass@" and without control bytes, as it may be shown.
std::string kovrarmt_displayurl(std::string_view url);
// 1 when text holds exactly 32 hexadecimal digits.
int32_t kovrarmt_isjobtoken(const char *text);

// Waits of the streaming solve, for tests: after a stop request the client
// polls for at most stopwait seconds; an answer that brought no new log
// bytes is followed by a pause of idlewait seconds.
void kovrarmt_setwaits(double stopwait, double idlewait);

#endif  // KOVRA_API_KOVRARMT_H
