// Translation alone, without the file system: MiB/s of input for a corpus
// file, translated into a buffer of the converter's size again and again.
//   translate_bench FILE [REPEATS [KIB_PER_CALL]]
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "convert/rtf_format.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: translate_bench FILE [REPEATS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)), {});
  int repeats = argc > 2 ? atoi(argv[2]) : 5;
  const size_t block = (argc > 3 ? atoi(argv[3]) : 64) * 1024;  // input bytes per call
  std::vector<char> out(block * sizeof(Fragment));
  double best = 1e9;
  size_t produced = 0;
  for (int r = 0; r < repeats; ++r) {
    auto start = std::chrono::steady_clock::now();
    bool afterCR = false;
    produced = 0;
    for (size_t at = 0; at < input.size(); at += block) {
      size_t n = std::min(block, input.size() - at);
      produced += TranslateBody(input.data() + at, n, &afterCR, out.data());
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  printf("%zu bytes in, %zu out: best %.4f s, %.0f MiB/s of input, %.2f ns/byte\n", input.size(),
         produced, best, input.size() / best / (1 << 20), best * 1e9 / input.size());
  return 0;
}
