// pe_rich.exe: prints its own RT_RCDATA "HELLO" resource (the system's choice of language)
// and exits 0; 1 when the resource cannot be found. Proves that an image whose resources
// were rewritten still loads and runs.
#include <windows.h>

#include <cstdio>

int main() {
  HRSRC found = ::FindResourceW(nullptr, L"HELLO", MAKEINTRESOURCEW(10));
  HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
  const char* data = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
  if (!data) return 1;
  std::printf("%.*s\n", static_cast<int>(::SizeofResource(nullptr, found)), data);
  return 0;
}
