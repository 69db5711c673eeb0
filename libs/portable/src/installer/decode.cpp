#include "installer/decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace korvalin {

// The decoder and what it has allocated. Brotli's history ("ring") buffer is one of those
// allocations: the output the decoder hands out with BrotliDecoderTakeOutput points into
// it. Knowing the allocations lets the content stay there, checked piece by piece.
//
// The history buffer is also kept from one decoder to the next: a fresh one for every
// file would have its pages mapped, faulted in and released again each time, which costs
// more than the decoding of a small file.
struct DecoderHolder {
  struct Allocation {
    const std::uint8_t* base;
    std::size_t size;      // as requested
    std::size_t capacity;  // as allocated (a reused buffer can be larger)
  };
  BrotliDecoderState* state = nullptr;
  std::vector<Allocation> allocations;
  const std::uint8_t* history = nullptr;  // the allocation the output came from
  Allocation spare{nullptr, 0, 0};        // a history buffer kept for the next decoder
  bool ending = false;

  // Ends the current decoder; its history buffer becomes the spare.
  void end_decoder() {
    if (state == nullptr) return;
    ending = true;
    BrotliDecoderDestroyInstance(state);
    ending = false;
    state = nullptr;
    history = nullptr;
  }
  ~DecoderHolder() {
    end_decoder();
    std::free(const_cast<std::uint8_t*>(spare.base));
  }
  const Allocation* holding(const std::uint8_t* p, std::size_t n) const {
    for (const Allocation& a : allocations)
      if (p >= a.base && n <= a.size && p - a.base <= static_cast<std::ptrdiff_t>(a.size - n)) return &a;
    return nullptr;
  }
};

void DecoderHolderDeleter::operator()(DecoderHolder* holder) const { delete holder; }

namespace {

constexpr std::size_t INPUT_PIECE = 4096;
// Fixed-size blocks, so that they can be reused from one entry to the next.
constexpr std::size_t BLOCK = 256 * 1024;

// A history buffer is a power of two of at least 1 KiB followed by a few bytes of slack;
// other allocations of the decoder (its tables) have other sizes.
bool history_sized(std::size_t size) { return size >= 1024 && size - std::bit_floor(size) < 512; }

void* tracked_alloc(void* opaque, std::size_t size) {
  auto* holder = static_cast<DecoderHolder*>(opaque);
  DecoderHolder::Allocation& spare = holder->spare;
  void* p = nullptr;
  std::size_t capacity = size;
  if (spare.base != nullptr && history_sized(size)) {
    if (spare.capacity >= size) {
      p = const_cast<std::uint8_t*>(spare.base);
      capacity = spare.capacity;
      spare = {nullptr, 0, 0};
    } else {
      // Too small for what comes: released before the larger one is allocated.
      std::free(const_cast<std::uint8_t*>(spare.base));
      spare = {nullptr, 0, 0};
    }
  }
  if (p == nullptr) p = std::malloc(size);
  if (p != nullptr) {
    try {
      holder->allocations.push_back({static_cast<const std::uint8_t*>(p), size, capacity});
    } catch (...) {  // no exception may cross into the C decoder
      std::free(p);
      return nullptr;
    }
  }
  return p;
}

void tracked_free(void* opaque, void* p) {
  if (p == nullptr) return;
  auto* holder = static_cast<DecoderHolder*>(opaque);
  auto& list = holder->allocations;
  const auto found = std::find_if(list.begin(), list.end(), [p](const auto& a) { return a.base == p; });
  if (found == list.end()) {
    std::free(p);
    return;
  }
  const DecoderHolder::Allocation freed = *found;
  list.erase(found);
  // Kept: the history buffer of a decoder that ends (not one the decoder outgrew while it
  // ran, which would only add to the memory in use).
  if (holder->ending && freed.base == holder->history && holder->spare.base == nullptr) {
    holder->spare = freed;
    return;
  }
  std::free(p);
}

// Appends bytes to the copied content, taking blocks in order and reusing those that exist.
void append_copy(DecodedContent& content, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const std::size_t block = static_cast<std::size_t>(content.size / BLOCK);
    const std::size_t offset = static_cast<std::size_t>(content.size % BLOCK);
    if (block == content.blocks.size()) content.blocks.emplace_back(BLOCK);
    const std::size_t room = std::min(n, BLOCK - offset);
    std::memcpy(content.blocks[block].data() + offset, p, room);
    content.size += room;
    p += room;
    n -= room;
  }
}

// Takes one piece of output. Kept in place, the piece must follow the content so far
// directly in the same allocation. Once the pieces reach the end of the history buffer
// the decoder wraps around and overwrites its start, so what it holds is copied out
// first. False when a piece is not where it must be: the caller then decodes again,
// copying everything.
bool take_piece(DecodedContent& content, const std::uint8_t* p, std::size_t n) {
  if (content.copied) {
    if (const DecoderHolder::Allocation* a = content.decoder->holding(p, n)) content.decoder->history = a->base;
    append_copy(content, p, n);
    return true;
  }
  const DecoderHolder::Allocation* a = content.decoder->holding(p, n);
  if (a == nullptr || p != a->base + content.size) return false;
  content.decoder->history = a->base;
  content.in_place = a->base;
  content.size += n;
  // The history buffer is a power of two long, followed by a few bytes of slack.
  if (p + n == a->base + std::bit_floor(a->size)) {
    const std::uint64_t held = content.size;
    content.size = 0;
    content.copied = true;
    append_copy(content, a->base, static_cast<std::size_t>(held));
  }
  return true;
}

bool decode(ByteView stream, DecodedContent& content, bool copy_all) {
  content.size = 0;
  content.in_place = nullptr;
  content.copied = copy_all;
  if (!content.decoder) content.decoder.reset(new DecoderHolder);
  DecoderHolder& holder = *content.decoder;
  holder.end_decoder();  // the previous content's history buffer becomes the spare
  holder.state = BrotliDecoderCreateInstance(tracked_alloc, tracked_free, &holder);
  if (holder.state == nullptr) return false;

  const std::uint8_t* next_in = stream.data();
  std::size_t remaining = stream.size();
  std::size_t available_in = 0;
  for (;;) {
    if (available_in == 0) {
      // The decoder consumed the last piece (or keeps what it needs internally).
      available_in = std::min(remaining, INPUT_PIECE);
      remaining -= available_in;
    }
    // No output buffer: the decoder writes into its history buffer, and the output is
    // taken from there.
    std::size_t available_out = 0;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(holder.state, &available_in, &next_in, &available_out, nullptr, nullptr);
    if (result == BROTLI_DECODER_RESULT_ERROR) return false;
    for (;;) {
      std::size_t n = 0;
      const std::uint8_t* p = BrotliDecoderTakeOutput(holder.state, &n);
      if (n == 0) break;
      if (!take_piece(content, p, n)) return decode(stream, content, true);
    }
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0 && remaining == 0)
      return false;  // the stream ends before its last meta-block
  }
  // A content in place must still lie in a live allocation of the decoder; anything else
  // would be a decoder that moved its history buffer after the last piece.
  if (!content.copied && content.size > 0) {
    const DecoderHolder::Allocation* a = holder.holding(content.in_place, static_cast<std::size_t>(content.size));
    if (a == nullptr || a->base != content.in_place) return decode(stream, content, true);
  }
  // A copied content no longer needs the decoder; a content in place lives in it.
  if (content.copied || content.size == 0) {
    content.in_place = nullptr;
    holder.end_decoder();
  }
  return true;
}

}  // namespace

std::vector<ByteView> content_pieces(const DecodedContent& content) {
  std::vector<ByteView> pieces;
  if (content.size == 0) return pieces;
  if (!content.copied) {
    pieces.emplace_back(content.in_place, static_cast<std::size_t>(content.size));
    return pieces;
  }
  std::uint64_t left = content.size;
  for (const std::vector<std::uint8_t>& block : content.blocks) {
    if (left == 0) break;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    pieces.emplace_back(block.data(), n);
    left -= n;
  }
  return pieces;
}

bool decode_brotli_into(ByteView stream, DecodedContent& content) { return decode(stream, content, false); }

std::optional<DecodedContent> decode_brotli(ByteView stream) {
  DecodedContent content;
  if (!decode_brotli_into(stream, content)) return std::nullopt;
  // Keep only the blocks that hold content.
  std::size_t used = static_cast<std::size_t>((content.size + BLOCK - 1) / BLOCK);
  if (!content.copied) used = 0;
  content.blocks.resize(used);
  return content;
}

}  // namespace korvalin
