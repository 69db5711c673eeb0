// Kept apart from decode.cpp: the launcher never tells why a stream fails, and a static link
// takes only the objects it uses, so these texts stay out of it.
#include <brotli/decode.h>

#include "package/decode.h"

namespace korvalin {

std::string decode_problem(const StreamDecoder& decoder) {
  switch (decoder.fault) {
    case DecodeFault::trailing_bytes:
      return std::to_string(decoder.trailing) + " bytes after the end of the Brotli stream";
    case DecodeFault::truncated:
      return "the Brotli stream is truncated";
    case DecodeFault::malformed:
      return std::string("the Brotli stream does not decode (") +
             BrotliDecoderErrorString(static_cast<BrotliDecoderErrorCode>(decoder.brotli_error)) + ")";
    case DecodeFault::no_memory:
    case DecodeFault::none:  // not after `corrupt`
      break;
  }
  return "out of memory";
}

}  // namespace korvalin
