#include "viewer.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

void startViewer(const std::string& path) {
  const char* viewer = std::getenv("VYK_VIEWER");
  if (!viewer || !*viewer) viewer = "xdg-open";
  // Everything the child needs is built before fork: between fork and exec
  // only async-signal-safe calls are allowed.
  char* const argv[] = {const_cast<char*>(viewer), const_cast<char*>(path.c_str()), nullptr};

  const pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    // The grandchild runs the viewer; the child exits at once so that the
    // viewer is adopted by init and never lingers here as a zombie.
    setsid();
    const pid_t viewerPid = fork();
    if (viewerPid == 0) {
      execvp(viewer, argv);
      _exit(127);
    }
    _exit(0);
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}
