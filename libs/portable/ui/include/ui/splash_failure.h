// What the splash writes on standard error when it cannot be built or has no frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// The kinds of splash failure, as they appear in the line.
inline constexpr std::string_view SPLASH_INITIALIZATION_ERROR = "InitializationError";
inline constexpr std::string_view SPLASH_RESOURCE_CREATION_ERROR = "ResourceCreationError";
inline constexpr std::string_view SPLASH_IMAGE_DECODER_ERROR = "ImageDecoderError";

// One failure: its kind, a status code (only image decoder failures carry one: the
// failing call's HRESULT as a signed number) and a fixed message.
struct SplashFailure {
  std::string_view kind;
  std::optional<std::int32_t> status;
  std::string_view message;
};

// The line for `failure`, ending in a line feed:
//   Kind("message")            without a status
//   Kind(<status>, "message")  with one, the status in signed decimal
std::string splash_failure_line(const SplashFailure& failure);

}  // namespace korvalin
