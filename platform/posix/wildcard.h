// Name matching for the POSIX directory search.
#ifndef SCRIVEL_PLATFORM_POSIX_WILDCARD_H_
#define SCRIVEL_PLATFORM_POSIX_WILDCARD_H_

// True when `name` matches `pattern` as a whole: '*' stands for any run of
// bytes (the empty run too); '?' for exactly one character, which is a
// well-formed UTF-8 sequence where the name holds one at that point and one
// byte otherwise (so names in a single-byte code page match byte by byte);
// every other byte stands for itself only, case-sensitively. Both are
// zero-terminated. Takes time proportional to the product of the lengths.
bool WildcardMatch(const char* pattern, const char* name);

#endif  // SCRIVEL_PLATFORM_POSIX_WILDCARD_H_
