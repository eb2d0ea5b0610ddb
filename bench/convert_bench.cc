// The whole conversion of files, by the translator of the given name, for
// the benchmark to time each translator the processor runs:
//   convert_bench TRANSLATOR FILE...    (exit status as scrivel's)
//   convert_bench --no-reserve TRANSLATOR FILE...   the same, no space taken first
//   convert_bench --list                the translators this processor runs
#include <stdio.h>
#include <string.h>

#include "convert/convert_file.h"
#include "convert/document.h"
#include "convert/translators/translators.h"

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--list") == 0) {
    for (size_t t = 0; t < TranslatorCount; ++t) {
      if (Translators[t].runs()) printf("%s\n", Translators[t].name);
    }
    printf("chosen %s\n", TranslatorInUse());
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--no-reserve") == 0) {
    ReserveLargeDocuments(false);
    --argc;
    ++argv;
  }
  if (argc < 3 || !UseTranslator(argv[1])) {
    fprintf(stderr, "usage: convert_bench TRANSLATOR FILE... (a translator of --list)\n");
    return 2;
  }
  WrittenDocuments written;
  bool ok = true;
  for (int i = 2; i < argc; ++i) ok = ConvertFile(argv[i], &written) && ok;
  return ok ? 0 : 1;
}
