// Converting one input file into the RTF document beside it.
#ifndef SCRIVEL_CONVERT_CONVERT_FILE_H_
#define SCRIVEL_CONVERT_CONVERT_FILE_H_

#include <stddef.h>

#include "convert/mapped_file.h"

// Writes the document for the file at `path` (see rtf_format.h) to the path
// MakeOutputPath gives, replacing any file there. Mapped `viewBytes` at a
// time (see MappedFile::Open).
// True when the document was written whole, and when the output would be
// the input itself: such a file is left alone and nothing is created.
// Otherwise false, after printing what went wrong on standard error:
//  - the input cannot be opened or mapped: nothing is created, and a file
//    already at the output path stays as it was;
//  - the input is empty (length 0 cannot be mapped): the output is created
//    empty;
//  - the output cannot be created: nothing else happens;
//  - a write, or a read of the mapped input, fails: the document ends
//    there, incomplete.
// The input is only ever read.
bool ConvertFile(const char* path, size_t viewBytes = DefaultViewBytes);

// Stores in output (MAX_PATH bytes) the input's path with its extension, the
// part of its last component from the last ".", replaced by ".rtf": a.b.txt
// gives a.b.rtf, README gives README.rtf, notes. gives notes.rtf. Both "\"
// and "/" end a directory, and "X:" at the start is a drive. False when the
// result would not fit.
bool MakeOutputPath(const char* input, char* output);

// Whether the two paths name one file: the same path, or the same file by
// the system's identity for it (links, and on Windows a name in other case).
bool IsSameFile(const char* first, const char* second);

#endif  // SCRIVEL_CONVERT_CONVERT_FILE_H_
