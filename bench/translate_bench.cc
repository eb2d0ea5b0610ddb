// Translation alone, without the file system: MiB/s of input for a corpus
// file, translated into a buffer again and again, by each translator this
// processor runs (or only the one named); then its measuring alone, the
// pass that gives a document's size before it is written. The best of
// REPEATS rounds, each round running every translator once in turn, so
// that the machine's drifting load weighs on all alike.
//   translate_bench FILE [REPEATS [KIB_PER_CALL [TRANSLATOR]]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "convert/rtf_format.h"
#include "convert/translators/translators.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: translate_bench FILE [REPEATS [KIB_PER_CALL [TRANSLATOR]]]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)), {});
  int repeats = argc > 2 ? atoi(argv[2]) : 5;
  const size_t block = (argc > 3 ? atoi(argv[3]) : 64) * 1024;  // input bytes per call
  const char* only = argc > 4 ? argv[4] : nullptr;
  std::vector<char> out(block * sizeof(Fragment));
  struct Row {
    const Translator* translator;
    bool measuring;
    double best;
    size_t produced;
  };
  std::vector<Row> rows;
  for (size_t t = 0; t < TranslatorCount; ++t) {
    const Translator& translator = Translators[t];
    if (!translator.runs() || (only != nullptr && strcmp(only, translator.name) != 0)) continue;
    for (bool measuring : {false, true}) rows.push_back({&translator, measuring, 1e9, 0});
  }
  for (int r = 0; r < repeats; ++r) {
    for (Row& row : rows) {
      auto start = std::chrono::steady_clock::now();
      bool afterCR = false;
      row.produced = 0;
      for (size_t at = 0; at < input.size(); at += block) {
        size_t n = std::min(block, input.size() - at);
        row.produced += row.measuring ? row.translator->measure(input.data() + at, n, &afterCR)
                                      : row.translator->translate(input.data() + at, n, &afterCR, out.data());
      }
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      row.best = std::min(row.best, took.count());
    }
  }
  for (const Row& row : rows) {
    printf("%-7s %-9s %zu bytes in, %zu out: best %.4f s, %.0f MiB/s of input, %.3f ns/byte\n",
           row.translator->name, row.measuring ? "measure" : "translate", input.size(), row.produced, row.best,
           input.size() / row.best / (1 << 20), row.best * 1e9 / input.size());
  }
  return 0;
}
