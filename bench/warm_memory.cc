// Touches fresh memory, 1 GiB or the MiB given, and exits: run right before
// each timed run, so that the pages the run takes come from the system's
// free pages, as on a machine in use, not from the host that a virtual
// machine hands freed memory back to after a few seconds, which must zero
// them first and makes a run's time swing by whole factors. A run that
// takes more than a gibibyte of new pages (a document of as much, and its
// copy) needs more warmed than it takes: the kernel hands out its free
// pages in blocks of its own choosing.
//   warm_memory [MIB]
#include <stdlib.h>

int main(int argc, char** argv) {
  const size_t size = static_cast<size_t>(argc > 1 ? atol(argv[1]) : 1024) << 20;
  // Written through a volatile pointer, a byte a page: an optimiser must
  // not drop what is never read.
  volatile char* memory = static_cast<volatile char*>(malloc(size));
  if (memory == nullptr) return 1;
  for (size_t at = 0; at < size; at += 4096) memory[at] = 1;
  free(const_cast<char*>(memory));
  return 0;
}
