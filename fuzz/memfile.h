// Streams over bytes in memory for the harnesses: a read stream that behaves
// like a plain file opened with fopen for every read, seek and ftell (a seek
// past the end succeeds and the next read finds the end, which fmemopen
// refuses), and a write stream that only counts what it is given.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace fuzzmem {

struct Bytes {
  const unsigned char* data = nullptr;
  size_t size = 0;
  off64_t pos = 0;
};

// Where a seek lands, as lseek computes it: refused below 0 and on
// overflow, anywhere from 0 up (past the end included).
inline bool seekTarget(off64_t base, off64_t offset, off64_t& to) {
  if (__builtin_add_overflow(base, offset, &to) || to < 0) {
    errno = EINVAL;
    return false;
  }
  return true;
}

inline ssize_t readBytes(void* c, char* buf, size_t n) {
  auto* b = static_cast<Bytes*>(c);
  if (b->pos >= static_cast<off64_t>(b->size)) return 0;
  const size_t left = b->size - static_cast<size_t>(b->pos);
  const size_t k = n < left ? n : left;
  std::memcpy(buf, b->data + b->pos, k);
  b->pos += static_cast<off64_t>(k);
  return static_cast<ssize_t>(k);
}

inline int seekBytes(void* c, off64_t* offset, int whence) {
  auto* b = static_cast<Bytes*>(c);
  off64_t base;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = b->pos;
      break;
    case SEEK_END:
      base = static_cast<off64_t>(b->size);
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  off64_t to;
  if (!seekTarget(base, *offset, to)) return -1;
  b->pos = to;
  *offset = to;
  return 0;
}

inline int closeNothing(void*) {
  return 0;
}

// A read stream over b's bytes from its position; `buffer` (of `bufferSize`
// bytes, which must outlive the stream) replaces the stream's own, so that
// opening costs no allocation of a buffer and the buffer's edge can fall
// anywhere in a line.
inline FILE* openRead(Bytes& b, char* buffer, size_t bufferSize) {
  cookie_io_functions_t io{};
  io.read = readBytes;
  io.seek = seekBytes;
  io.close = closeNothing;
  FILE* f = fopencookie(&b, "rb", io);
  if (f && buffer && setvbuf(f, buffer, _IOFBF, bufferSize) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// The write side: counts the bytes, as /dev/null would take them, and
// knows its position for ftell.
struct Sink {
  off64_t pos = 0;
  off64_t size = 0;
};

inline ssize_t writeSink(void* c, const char*, size_t n) {
  auto* s = static_cast<Sink*>(c);
  s->pos += static_cast<off64_t>(n);
  if (s->pos > s->size) s->size = s->pos;
  return static_cast<ssize_t>(n);
}

inline int seekSink(void* c, off64_t* offset, int whence) {
  auto* s = static_cast<Sink*>(c);
  const off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? s->pos
                       : whence == SEEK_END ? s->size
                                            : -1;
  off64_t to;
  if (base < 0 || !seekTarget(base, *offset, to)) {
    errno = EINVAL;
    return -1;
  }
  s->pos = to;
  *offset = to;
  return 0;
}

inline FILE* openSink(Sink& s) {
  cookie_io_functions_t io{};
  io.write = writeSink;
  io.seek = seekSink;
  io.close = closeNothing;
  return fopencookie(&s, "wb", io);
}

}  // namespace fuzzmem
