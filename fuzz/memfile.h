// A write stream for the harnesses that only counts what it is given, as
// /dev/null would take it. Their inputs are vykio::Reader over the bytes in
// memory, which read like a plain file.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace fuzzmem {

// Where a seek lands, as lseek computes it: refused below 0 and on
// overflow, anywhere from 0 up (past the end included).
inline bool seekTarget(off64_t base, off64_t offset, off64_t& to) {
  if (__builtin_add_overflow(base, offset, &to) || to < 0) {
    errno = EINVAL;
    return false;
  }
  return true;
}

inline int closeNothing(void*) {
  return 0;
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
