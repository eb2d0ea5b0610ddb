// Touches 1 GiB of fresh memory and exits: run right before each timed run,
// so that the pages the run takes come from the system's free pages, as on
// a machine in use, not from the host that a virtual machine hands freed
// memory back to after a few seconds, which must zero them first and makes
// a run's time swing by whole factors.
#include <stdlib.h>
#include <string.h>

int main() {
  const size_t size = size_t{1} << 30;
  char* memory = static_cast<char*>(malloc(size));
  if (memory == nullptr) return 1;
  memset(memory, 1, size);
  volatile char keep = memory[size / 2];
  (void)keep;
  free(memory);
  return 0;
}
