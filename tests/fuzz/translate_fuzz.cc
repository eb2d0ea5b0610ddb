// Every translator the processor runs, fed the input in pieces of
// fuzzer-chosen sizes, must give exactly the plain reference body of the
// whole input, and measure each piece as what it writes for it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "convert/rtf_format.h"
#include "convert/translators/translators.h"
#include "tests/expected_fragments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 128;  // the first byte picks the piece size
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string expected = ReferenceBody(input);
  std::vector<char> out;
  for (size_t t = 0; t < TranslatorCount; ++t) {
    const Translator& translator = Translators[t];
    if (!translator.runs()) continue;
    std::string body;
    bool afterCR = false;
    for (size_t at = 0; at < input.size(); at += piece) {
      size_t n = input.size() - at < piece ? input.size() - at : piece;
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(input.data()) + at;
      out.assign(n * sizeof(Fragment), '\0');
      bool measuredAfterCR = afterCR;
      size_t measured = translator.measure(bytes, n, &measuredAfterCR);
      size_t produced = translator.translate(bytes, n, &afterCR, out.data());
      if (measured != produced || measuredAfterCR != afterCR) abort();
      body.append(out.data(), produced);
    }
    if (body != expected) abort();
  }
  return 0;
}
