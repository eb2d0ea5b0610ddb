// Name matching for the POSIX directory search.
#ifndef SCRIVEL_PLATFORM_WILDCARD_H_
#define SCRIVEL_PLATFORM_WILDCARD_H_

// True when `name` matches `pattern` as a whole: '*' stands for any run of
// bytes (the empty run too), '?' for exactly one byte, and every other byte
// for itself only, case-sensitively. Both are zero-terminated. Takes time
// proportional to the product of the lengths at worst, never exponential.
bool WildcardMatch(const char* pattern, const char* name);

#endif  // SCRIVEL_PLATFORM_WILDCARD_H_
