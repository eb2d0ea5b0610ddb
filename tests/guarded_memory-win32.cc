// Memory with a page that faults right after it, on Windows.
#include <windows.h>

#include <stdlib.h>

#include "tests/guarded_memory.h"

// Commits whole pages, closes the last and ends the bytes against it; the destructor frees them
// together.
GuardedMemory::GuardedMemory(size_t size) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  size_t page = system.dwPageSize;
  size_t pages = (size + page - 1) / page + 1;
  blockSize_ = pages * page;
  block_ = VirtualAlloc(nullptr, blockSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block_ == nullptr) abort();
  char* guard = static_cast<char*>(block_) + blockSize_ - page;
  // Not read later, but VirtualProtect fails without a place for it.
  DWORD old;
  if (!VirtualProtect(guard, page, PAGE_NOACCESS, &old)) abort();
  bytes_ = reinterpret_cast<unsigned char*>(guard) - size;
}

// MEM_RELEASE requires size 0 and the address VirtualAlloc returned.
GuardedMemory::~GuardedMemory() { VirtualFree(block_, 0, MEM_RELEASE); }
