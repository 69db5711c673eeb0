/*
 * Formats a failure as one newline-ended line, `kind("message")`, or `kind(status, "message")`
 * when a status is present.
 */
#include "ui/splash_failure.h"

namespace korvalin {

std::string splash_failure_line(const SplashFailure& failure) {
  std::string line(failure.kind);
  line += '(';
  if (failure.status) {
    line += std::to_string(*failure.status);
    line += ", ";
  }
  line += '"';
  line += failure.message;
  line += "\")\n";
  return line;
}

}  // namespace korvalin
