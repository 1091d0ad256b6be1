// The audio decoding server's entry point. The command server comes later; until then the
// program says so and exits with a failure status.
#include <cstdio>

int main() {
  std::fprintf(stderr, "audiosrv: the command server is not built yet\n");
  return 1;
}
