#include <cstdio>
#include <cstring>

#include "startfiles.h"
#include "tvykapp.h"

int main(int argc, char** argv) {
  // Help and version need no display, so they come before the application
  // object, which would want one.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(qPrintable(StartUsage()), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vyk4win (Vyk For Windows) %s\n", VYK_VERSION);
      return 0;
    }
  }
  TVykApp app(argc, argv);
  const StartArguments args = ParseStartArguments(app.arguments().mid(1));
  if (!args.error.isEmpty()) {
    std::fprintf(stderr, "vyk4win: %s\nTry 'vyk4win --help'.\n", qPrintable(args.error));
    return 2;
  }
  app.StartFiles = args.files;
  return app.Run();
}
