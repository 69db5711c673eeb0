// fatal-probe.exe <way>: linked with the launcher's fatal path (launcher/fatal_win.cpp),
// fails in one way that nothing handles, as a launcher might:
//   memory     an allocation the system cannot give (operator new throws std::bad_alloc)
//   length     a vector reserving more than it can hold (std::__throw_length_error)
//   range      a vector read past its end with at() (std::__throw_out_of_range_fmt)
//   function   an empty std::function called (std::__throw_bad_function_call)
//   exception  a std::exception nobody catches (the terminate handler, its what())
//   other      a thrown int nobody catches (the terminate handler, no text)
// Each must end the process with status 3 after one "fatal error:" line. Status 2 for an
// unknown way, 0 if the failure did not end the process.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <exception>
#include <string_view>
#include <vector>

// An exception of the probe's own (std::runtime_error would link the library's reporting
// functions that the fatal path replaces).
struct ProbeFailure : std::exception {
  const char* what() const noexcept override { return "the probe's own failure"; }
};

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::wstring_view way = argv[1];
  // volatile: the compiler must not see through any of the failures.
  volatile std::size_t huge = PTRDIFF_MAX / 2;
  if (way == L"memory") {
    ::operator delete(::operator new(huge));
    return 0;
  }
  if (way == L"length") {
    std::vector<char> v;
    v.reserve(v.max_size() + static_cast<std::size_t>(argc));
    return 0;
  }
  if (way == L"range") {
    std::vector<int> v(1);
    return v.at(static_cast<std::size_t>(argc));
  }
  if (way == L"function") {
    std::function<void()> f;
    if (huge) f = nullptr;
    f();
    return 0;
  }
  if (way == L"exception") throw ProbeFailure();
  if (way == L"other") throw argc;
  return 2;
}
