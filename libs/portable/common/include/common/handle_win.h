// Move-only owners of Win32 handles: one per kind, so no early return leaks one.
#pragma once

#include <windows.h>

#include <utility>

namespace korvalin {

// Owns at most one handle. Traits supplies its type, the value that means none and the call that
// closes it; h_ equals that value whenever nothing is owned, and reset then skips the close.
template <class Traits>
class Unique {
 public:
  using Handle = typename Traits::Handle;
  Unique() = default;
  explicit Unique(Handle h) : h_(h) {}
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& o) noexcept : h_(std::exchange(o.h_, Traits::invalid())) {}
  Unique& operator=(Unique&& o) noexcept {
    // The exchange empties the source before reset closes the old handle, so moving an object onto
    // itself keeps its handle open.
    reset(std::exchange(o.h_, Traits::invalid()));
    return *this;
  }
  ~Unique() { reset(); }

  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::invalid(); }
  Handle release() { return std::exchange(h_, Traits::invalid()); }
  void reset(Handle h = Traits::invalid()) {
    if (h_ != Traits::invalid()) Traits::close(h_);
    h_ = h;
  }
  // For functions that return a handle through a pointer: the held one is closed first, as their
  // write would otherwise lose it.
  Handle* out() {
    reset();
    return &h_;
  }

 private:
  Handle h_ = Traits::invalid();
};

struct FileTraits {  // CreateFileW: INVALID_HANDLE_VALUE means none
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) { ::CloseHandle(h); }
};
struct HandleTraits {  // processes, threads, duplicates: null means none
  using Handle = HANDLE;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::CloseHandle(h); }
};
// Search handles from FindFirstFileW need FindClose, not CloseHandle.
struct FindTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) { ::FindClose(h); }
};

using UniqueFile = Unique<FileTraits>;
using UniqueHandle = Unique<HandleTraits>;
using UniqueFind = Unique<FindTraits>;

}  // namespace korvalin
