// Converting one input file into the RTF document beside it.
#ifndef SCRIVEL_CONVERT_CONVERT_FILE_H_
#define SCRIVEL_CONVERT_CONVERT_FILE_H_

#include <stddef.h>

#include <string>

#include "convert/document.h"
#include "convert/mapped_file.h"
#include "platform/files.h"

// Writes the document for the file `name` in `directory` (see
// rtf_format.h), named as DocumentNameFor says, in the same directory,
// mapping the input `viewBytes` at a time (see MappedFile::Open). Files are
// shown as the directory's path followed by their names. A file already
// there is replaced only when it is empty or a document of ours (see
// OpenDocument); one that `written` (may be null) records as written by
// this run for another input is not. True when the document was written
// whole, and when the input's name is its document's name (notes.rtf):
// such a file is left alone and nothing is created. Otherwise false, after
// printing one line on standard error for each failure (see report.h):
//  - the document would be the input under another name (a link): neither
//    is touched;
//  - the input cannot be opened, mapped, or (when small enough to be read
//    whole) read: nothing is created, and a file already at the output
//    path stays as it was;
//  - the input is empty (length 0 cannot be mapped): the document is made
//    empty;
//  - the document cannot or must not be written: nothing else happens;
//  - a write, or a read of the mapped input, fails: the document ends
//    there, incomplete.
// The input is only ever read.
bool ConvertFile(const Directory& directory, const char* name, WrittenDocuments* written = nullptr,
                 size_t viewBytes = DefaultViewBytes);

// The same for the file at `path`, in the directory its directory part
// names.
bool ConvertFile(const char* path, WrittenDocuments* written = nullptr, size_t viewBytes = DefaultViewBytes);

// The name of the document of the input `name`: its extension, the part
// of its last component from the last ".", replaced by ".rtf": a.b.txt
// gives a.b.rtf, README gives README.rtf, notes. gives notes.rtf. Both "\"
// and "/" end a directory, and "X:" at the start is a drive.
std::string DocumentNameFor(const char* name);

#endif  // SCRIVEL_CONVERT_CONVERT_FILE_H_
