// Swaps in system calls that fail or misbehave, as rare file systems and
// other programs make them, for one test (POSIX: see PosixSystemCalls).
#ifndef SCRIVEL_TESTS_FAILING_CALLS_H_
#define SCRIVEL_TESTS_FAILING_CALLS_H_

#include "platform/posix/system_calls.h"

class FailingCalls {
 public:
  FailingCalls() : saved_(posixSystemCalls) {}
  ~FailingCalls() { posixSystemCalls = saved_; }

 private:
  PosixSystemCalls saved_;
};

#endif  // SCRIVEL_TESTS_FAILING_CALLS_H_
