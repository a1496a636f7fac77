#include "tvykapp.h"

int main(int argc, char** argv) {
  TVykApp app(argc, argv);
  return app.Run();
}
