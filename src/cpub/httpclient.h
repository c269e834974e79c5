// A small HTTP/1.1 client of plain functions over plain records: it talks
// through the host's read, write and close functions on a handle, or over a
// TCP socket of its own, and buffers both ways with byte streams. Functions
// take their record first and accept a null one; failures give null or 0
// without a message. Requests are written one at a time (create, headers,
// framing, head, body, end, free), then the answer is read and freed.
#ifndef KOVRA_CPUB_HTTPCLIENT_H
#define KOVRA_CPUB_HTTPCLIENT_H

#include <cstdint>

#include "cpub/stream.h"

struct sysenv;
struct ioutils_array;
struct httpclient_socket;

typedef void (*httpclient_closefn)(void *handle);

// Names and values of headers, each NUL-terminated, in one byte array with
// the offsets of both texts of every header.
struct httpclient_headers {
  ioutils_array *offsets;  // int32: name and value of each header
  ioutils_array *bytes;
};

struct httpclient {
  sysenv *sys;
  void *handle;
  stream_readfn read;
  stream_writefn write;
  httpclient_closefn close;
  uint64_t linecapacity;
  char *line;
  char *host;
  char *service;
  int32_t head;   // the last request ended was a HEAD request
  stream *input;  // 1024 bytes over read
  stream *output;
  httpclient_socket *socket;  // the client's own socket, or null
};

enum {
  HTTPCLIENT_FIXED = 1,    // request framing: Content-Length
  HTTPCLIENT_CHUNKED = 2,  // request framing: chunked
};

enum {
  HTTPCLIENT_LENGTH = 1,      // answer: a Content-Length was read
  HTTPCLIENT_ANSWERCHUNKED = 2,
  HTTPCLIENT_CLOSE = 8,       // answer: the server asked to close
};

struct httpclient_request {
  httpclient *client;
  char *method;
  char *path;
  httpclient_headers headers;
  int32_t framing;
  int32_t headwritten;
  int32_t ended;
  int64_t length;
  void *bodystate;
  void (*bodyclose)(void *state);
  stream *body;  // 512 bytes, for writing; null without framing
};

struct httpclient_response {
  httpclient *client;
  int32_t status;
  char reason[64];
  httpclient_headers headers;
  int32_t flags;
  int64_t length;
  void *bodystate;
  void (*bodyclose)(void *state);
  stream *body;  // 512 bytes, for reading; null without a body
};

// A client over the three functions; host and service name the Host header
// and must hold no control byte or blank. Null when that fails or memory is short.
httpclient *httpclient_create(sysenv *sys, void *handle, stream_readfn read, stream_writefn write,
                              httpclient_closefn close, const char *host, const char *service);
// A client over a TCP connection to host and service (every address tried in
// turn, within the connect time limit); null on any failure.
httpclient *httpclient_connect(sysenv *sys, const char *host, const char *service);
// Closes the transport; the record stays.
void httpclient_disconnect(httpclient *client);
void httpclient_free(httpclient *client);

// Null without an output stream, or for a method or path with a control
// byte or blank.
httpclient_request *httpclient_newrequest(httpclient *client, const char *method, const char *path);
// 1 when added; 0 for a name or value that could break the head.
int32_t httpclient_addheader(httpclient_request *request, const char *name, const char *value);
void httpclient_setcontentlength(httpclient_request *request, int64_t n);
void httpclient_setchunked(httpclient_request *request);
void httpclient_writehead(httpclient_request *request);
stream *httpclient_requestbody(httpclient_request *request);
void httpclient_endrequest(httpclient_request *request);
void httpclient_freerequest(httpclient_request *request);

// The answer to the last request, or null on any fault of its head.
httpclient_response *httpclient_readresponse(httpclient *client);
int32_t httpclient_status(const httpclient_response *response);
const char *httpclient_reason(const httpclient_response *response);
httpclient_headers *httpclient_responseheaders(httpclient_response *response);
stream *httpclient_responsebody(httpclient_response *response);
// Drains the rest of the body unless the server asked to close (then the
// client is disconnected), and frees the answer.
void httpclient_freeresponse(httpclient_response *response);
// One line into the client's line buffer, which grows up to the head limit;
// null when it cannot grow.
char *httpclient_readline(httpclient *client);

// Header lists.
int32_t httpclient_headersinit(httpclient_headers *list, sysenv *sys);
int32_t httpclient_headersadd(httpclient_headers *list, const char *name, uint64_t namelength,
                              const char *value, uint64_t valuelength);
int32_t httpclient_headersaddz(httpclient_headers *list, const char *name, const char *value);
void httpclient_headersclear(httpclient_headers *list);
void httpclient_headersfree(httpclient_headers *list);
// 1 when a header has this name (case kept).
int32_t httpclient_headershas(const httpclient_headers *list, const char *name);
// 1 and the value of the first header of this name; 0 leaves value alone.
int32_t httpclient_headersfind(const httpclient_headers *list, const char *name, const char **value);
// The number of texts stored: two per header.
uint64_t httpclient_headerscount(const httpclient_headers *list);
// Header i; 0 when there is none.
int32_t httpclient_headersget(const httpclient_headers *list, uint64_t i, const char **name,
                              const char **value);

#endif  // KOVRA_CPUB_HTTPCLIENT_H
