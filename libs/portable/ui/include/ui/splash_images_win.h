// The splash window's two built-in images, placed in read-only data at build time from
// libs/portable/resources/ (never written to disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" {
// Defined by an assembler file that the build generates into the ui library
// (korvalin_embed in cmake/embed.cmake), an object that holds nothing else. A test build may
// link an object of its own that defines all four symbols, which then replaces both images.
extern const std::uint8_t korvalin_splash_spinner_begin[];
extern const std::uint8_t korvalin_splash_spinner_end[];
extern const std::uint8_t korvalin_splash_caption_begin[];
extern const std::uint8_t korvalin_splash_caption_end[];
}

namespace korvalin {

// The spinner: a looping GIF of 200 x 200 pixels and 33 full frames, followed by zero bytes.
inline std::span<const std::uint8_t> splash_spinner_image() {
  return {korvalin_splash_spinner_begin, korvalin_splash_spinner_end};
}

// The caption: a 96 x 32 palette PNG with transparency showing "Loading...".
inline std::span<const std::uint8_t> splash_caption_image() {
  return {korvalin_splash_caption_begin, korvalin_splash_caption_end};
}

}  // namespace korvalin
