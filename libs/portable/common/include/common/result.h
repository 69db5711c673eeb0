// How every subsystem reports failure: a Result holding either the value (or, for
// Result<void>, nothing) or one Error record. Failures travel as values; nothing here throws,
// and no layer ends the process on a failure (only the launcher's entry maps a failure to an
// exit status).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace korvalin {

// What kind of failure it is, for the callers that act on it rather than print it.
enum class ErrorKind {
  failed,     // no finer kind applies; the text says what went wrong
  invalid,    // the input is not what it must be (a package, an argument, a file's format)
  not_found,  // a file, folder or resource that must exist does not
  in_use,     // another program holds the file
  system,     // an operating-system call failed; `code` holds its error
};

struct Error {
  ErrorKind kind = ErrorKind::failed;
  std::uint32_t code = 0;  // the system error code (GetLastError, errno) when there is one, else 0
  std::string text;        // one line, for a person: what failed and, when known, why
};

inline Error make_error(std::string text) { return Error{ErrorKind::failed, 0, std::move(text)}; }
inline Error make_error(ErrorKind kind, std::string text) { return Error{kind, 0, std::move(text)}; }
inline Error system_error(std::uint32_t code, std::string text) {
  return Error{ErrorKind::system, code, std::move(text)};
}

// Either a T or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The value, or `fallback` on a failure.
  T value_or(T fallback) const& { return has_value() ? value() : std::move(fallback); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success with no value, or an Error: `return {};` for success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }

  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace korvalin
