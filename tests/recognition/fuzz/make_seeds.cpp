// Writes the seed corpus of the network file fuzz target: small valid files
// of several shapes, both scripts and every accepted flag pattern.
#include <cstdio>
#include <string>

#include "tests/support/NetworkFile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  using testing_support::SampleNetwork;
  struct Shape {
    int width, height, classes, hidden, kind;
    char flags;  // 'n' none flagged, 'a' all, 't' the first ten (the writer's choice)
  };
  const Shape shapes[] = {
      {1, 1, 1, 1, 1, 'n'}, {2, 1, 3, 2, 1, 'n'}, {3, 2, 12, 4, 2, 't'}, {4, 3, 12, 3, 1, 'a'}, {2, 5, 20, 2, 2, 't'}};
  int n = 0;
  for (const Shape& s : shapes) {
    auto net = SampleNetwork(s.width, s.height, s.classes, s.hidden);
    net.kind = s.kind;
    if (s.flags == 'a') net.flags.assign(net.flags.size(), '\1');
    if (s.kind == 2) net.alphabet.back() = '\xCE';
    testing_support::WriteNetworkFile(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".Dlp", net);
  }
  return 0;
}
