// Reads RTF documents back as a Windows program does: each document is
// streamed into a RichEdit control (riched20.dll, the control WordPad is
// built on) and its text streamed out as UTF-8.
//
//   richedit_reader DOCUMENTS TEXTS
//
// For every DOCUMENTS\NAME.rtf writes TEXTS\NAME.txt. The control lives in a
// message-only window, which needs no display. Exit status 1 when anything
// could not be read or written.
#include <windows.h>
#include <richedit.h>

#include <stdio.h>

#include <string>

namespace {

// A document on its way into the control; next counts the bytes already handed over and stays
// within bytes.size().
struct Stream {
  std::string bytes;
  size_t next = 0;
};

// The control calls this until it gets a count of 0. A document of 10000 bytes asked for 4096 at a
// time goes as 4096, 4096, 1808, then 0.
DWORD CALLBACK ReadDocument(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  Stream* in = reinterpret_cast<Stream*>(cookie);
  size_t count = in->bytes.size() - in->next;
  if (count > static_cast<size_t>(size)) count = static_cast<size_t>(size);
  memcpy(buffer, in->bytes.data() + in->next, count);
  in->next += count;
  *done = static_cast<LONG>(count);
  // A nonzero return would stop the stream and show up in dwError.
  return 0;
}

DWORD CALLBACK WriteText(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<char*>(buffer), size);
  *done = size;
  return 0;
}

bool ReadFileWhole(const std::string& path, std::string* bytes) {
  // Binary mode, so CR LF pairs reach the control as they stand in the file.
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char chunk[65536];
  size_t count;
  while ((count = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, count);
  fclose(f);
  return true;
}

bool WriteFileWhole(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first, so the file is closed even after a short write; a buffered write that
  // fails only at closing counts as failure too.
  return fclose(f) == 0 && ok;
}

bool Convert(HWND control, const std::string& document, std::string* text) {
  // One control serves every document, so the text of the one before is cleared first.
  SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  Stream in;
  in.bytes = document;
  EDITSTREAM streamIn = {reinterpret_cast<DWORD_PTR>(&in), 0, ReadDocument};
  SendMessageA(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&streamIn));
  if (streamIn.dwError != 0) return false;
  EDITSTREAM streamOut = {reinterpret_cast<DWORD_PTR>(text), 0, WriteText};
  // The code page travels in the high word and counts only with SF_USECODEPAGE; without them the
  // text would come out in the system's ANSI code page.
  SendMessageA(control, EM_STREAMOUT, (CP_UTF8 << 16) | SF_USECODEPAGE | SF_TEXT,
               reinterpret_cast<LPARAM>(&streamOut));
  return streamOut.dwError == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: richedit_reader DOCUMENTS TEXTS\n");
    return 2;
  }
  std::string documents = argv[1], texts = argv[2];
  // Loading the library registers the window class, so it has to come before the control is
  // created.
  if (LoadLibraryA("riched20.dll") == nullptr) {
    fprintf(stderr, "riched20.dll cannot be loaded\n");
    return 1;
  }
  HWND control = CreateWindowExA(0, RICHEDIT_CLASSA, "", ES_MULTILINE, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
  if (control == nullptr) {
    fprintf(stderr, "no RichEdit control: error %lu\n", GetLastError());
    return 1;
  }
  // The default limit of about 32K characters also holds for RTF streamed in, and would cut longer
  // documents.
  SendMessageA(control, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
  bool ok = true;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((documents + "\\*.rtf").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "no documents in %s\n", documents.c_str());
    return 1;
  }
  do {
    std::string name = found.cFileName;
    std::string document, text;
    // Each step runs only if the one before succeeded, so no text is written for a document that
    // failed. Dropping four characters turns letter.rtf into letter.txt.
    if (!ReadFileWhole(documents + "\\" + name, &document) || !Convert(control, document, &text) ||
        !WriteFileWhole(texts + "\\" + name.substr(0, name.size() - 4) + ".txt", text)) {
      fprintf(stderr, "%s could not be read back\n", name.c_str());
      // The remaining documents are still converted; the failure shows in the exit status.
      ok = false;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  DestroyWindow(control);
  return ok ? 0 : 1;
}
