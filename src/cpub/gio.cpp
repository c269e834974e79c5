#include "cpub/gio.h"

uint64_t gio_sysfileread(KVR::IO::AbstractReader *reader, void *buffer, uint64_t n) {
  if (n == 0 || reader->closed || reader->eof) return 0;
  uint64_t got;
  try {
    got = reader->read(buffer, n);
  } catch (...) {
    reader->eof = true;
    throw;
  }
  reader->bytecount += got;
  if (got == 0) reader->eof = true;
  return got;
}

uint64_t gio_sysfilewrite(KVR::IO::AbstractWriter *writer, const void *data, uint64_t n) {
  if (n == 0 || writer->failed || writer->closed) return 0;
  uint64_t put = 0;
  try {
    put = writer->write(data, n);
  } catch (...) {
    put = 0;
  }
  if (put == 0) {
    writer->failed = true;
    return 0;
  }
  writer->bytecount += put;
  return put;
}

int32_t gio_sysfileflush(KVR::IO::AbstractWriter *writer) {
  if (writer->closed) return 0;
  if (writer->failed) return 1;
  try {
    writer->flush();
  } catch (...) {
    writer->failed = true;
  }
  return writer->failed ? 1 : 0;
}

void gio_sysfileclose(void *) {}
