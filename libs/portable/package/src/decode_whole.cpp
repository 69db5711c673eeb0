// Kept apart from decode.cpp: the launcher never holds a whole file, and a static link
// takes only the objects it uses, so this stays out of it.
#include "package/decode.h"

namespace korvalin {

std::optional<std::vector<std::uint8_t>> decode_whole(ByteView stream, std::uint64_t limit) {
  StreamDecoder decoder;
  start_decoding(decoder, stream);
  std::vector<std::uint8_t> content;
  for (;;) {
    ByteView piece;
    switch (next_piece(decoder, piece)) {
      case DecodeStep::piece:
        if (piece.size() > limit - content.size()) return std::nullopt;
        content.insert(content.end(), piece.begin(), piece.end());
        continue;
      case DecodeStep::end:
        return content;
      case DecodeStep::corrupt:
        return std::nullopt;
    }
  }
}

}  // namespace korvalin
