// Line reading and writing for the engine's loops. The engine runs on one
// thread, so the stream locks of the plain calls buy nothing.
#pragma once

#include <cstdio>

namespace vykio {

inline char* readLine(char* buf, int size, FILE* in) {
#ifdef __GLIBC__
  return fgets_unlocked(buf, size, in);
#else
  return std::fgets(buf, size, in);
#endif
}

inline size_t write(const void* p, size_t n, FILE* out) {
#ifdef __GLIBC__
  return fwrite_unlocked(p, 1, n, out);
#else
  return std::fwrite(p, 1, n, out);
#endif
}

inline bool failed(FILE* f) {
#ifdef __GLIBC__
  return ferror_unlocked(f) != 0;
#else
  return std::ferror(f) != 0;
#endif
}

inline bool startsWithEnd(const char* buf) { return buf[0] == 'e' && buf[1] == 'n' && buf[2] == 'd'; }

}  // namespace vykio
