#include "package/decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace korvalin {

// The decoder and what it has allocated. Brotli allocates its history ("ring") buffer for
// every stream; a fresh one per file would have its pages mapped, faulted in and released
// again each time, which costs more than the decoding of a small file. So the largest
// history-sized block that a finished decoder frees is kept and handed to the next
// decoder's history-sized request that it can hold.
struct DecoderHolder {
  struct Allocation {
    void* base;
    std::size_t capacity;  // as allocated (a reused block can be larger than requested)
  };
  BrotliDecoderState* state = nullptr;
  std::vector<Allocation> allocations;
  Allocation spare{nullptr, 0};
  bool ending = false;

  // Ends the current decoder; its largest history-sized block becomes the spare.
  void end_decoder() {
    if (state == nullptr) return;
    ending = true;
    BrotliDecoderDestroyInstance(state);
    ending = false;
    state = nullptr;
  }
  ~DecoderHolder() {
    end_decoder();
    std::free(spare.base);
  }
};

void DecoderHolderDeleter::operator()(DecoderHolder* holder) const { delete holder; }

namespace {

constexpr std::size_t INPUT_PIECE = 4096;

// A history buffer is a power of two of at least 1 KiB followed by a few bytes of slack;
// the decoder's other allocations (its tables) mostly have other sizes. Reusing a table's
// block for a history buffer would do no harm either: any block large enough serves.
bool history_sized(std::size_t size) { return size >= 1024 && size - std::bit_floor(size) < 512; }

void* tracked_alloc(void* opaque, std::size_t size) {
  auto* holder = static_cast<DecoderHolder*>(opaque);
  DecoderHolder::Allocation& spare = holder->spare;
  void* p = nullptr;
  std::size_t capacity = size;
  if (spare.base != nullptr && history_sized(size)) {
    if (spare.capacity >= size) {
      p = spare.base;
      capacity = spare.capacity;
    } else {
      std::free(spare.base);  // too small for what comes: released before the larger one
    }
    spare = {nullptr, 0};
  }
  if (p == nullptr) p = std::malloc(size);
  if (p != nullptr) {
    try {
      holder->allocations.push_back({p, capacity});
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
  // Kept only from a decoder that ends (a buffer it outgrew while it ran would only add to
  // the memory in use), and only the largest.
  if (holder->ending && history_sized(freed.capacity) && freed.capacity > holder->spare.capacity) {
    std::free(holder->spare.base);
    holder->spare = freed;
    return;
  }
  std::free(p);
}

}  // namespace

void start_decoding(StreamDecoder& d, ByteView stream) {
  if (!d.holder) d.holder.reset(new DecoderHolder);
  if (d.piece.size() != DECODED_PIECE) d.piece.assign(DECODED_PIECE, 0);
  DecoderHolder& holder = *d.holder;
  holder.end_decoder();  // the previous stream's history buffer becomes the spare
  holder.state = BrotliDecoderCreateInstance(tracked_alloc, tracked_free, &holder);
  // The history buffer is taken at the stream's window size at once, rather than small
  // first and grown as the content turns out larger: grown, each step would be a fresh
  // allocation, where at the full size the one buffer kept from the previous stream serves.
  // Only the pages a stream reaches are ever touched, so a small file costs no more memory.
  if (holder.state != nullptr)
    BrotliDecoderSetParameter(holder.state, BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION, 1);
  d.input = stream;
  d.available_in = 0;
  d.next_in = stream.data();
  d.size = 0;
  d.md5 = Md5();
  d.finished = false;
  d.fault = holder.state == nullptr ? DecodeFault::no_memory : DecodeFault::none;
  d.brotli_error = 0;
  d.trailing = 0;
}

DecodeStep next_piece(StreamDecoder& d, ByteView& piece) {
  if (d.fault != DecodeFault::none) return DecodeStep::corrupt;
  if (d.finished) return DecodeStep::end;
  // The piece is filled before it is handed out: a piece per input piece would be only a
  // few KiB, and every piece costs the caller a write.
  std::uint8_t* next_out = d.piece.data();
  std::size_t available_out = d.piece.size();
  while (available_out > 0) {
    if (d.available_in == 0 && !d.input.empty()) {
      // The decoder consumed the last piece (or keeps what it needs internally).
      d.available_in = std::min(d.input.size(), INPUT_PIECE);
      d.next_in = d.input.data();
      d.input = d.input.subspan(d.available_in);
    }
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(d.holder->state, &d.available_in, &d.next_in,
                                                                     &available_out, &next_out, nullptr);
    if (result == BROTLI_DECODER_RESULT_ERROR) {
      d.fault = DecodeFault::malformed;
      d.brotli_error = BrotliDecoderGetErrorCode(d.holder->state);
      return DecodeStep::corrupt;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && d.available_in == 0 && d.input.empty()) {
      d.fault = DecodeFault::truncated;
      return DecodeStep::corrupt;
    }
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // At the end the decoder gives back every byte it has not used (the bits after the
      // last meta-block up to the byte boundary are its own).
      if (d.available_in != 0 || !d.input.empty()) {
        d.fault = DecodeFault::trailing_bytes;
        d.trailing = d.available_in + d.input.size();
        return DecodeStep::corrupt;
      }
      d.finished = true;
      d.holder->end_decoder();  // its history buffer waits as the spare
      break;
    }
  }
  const std::size_t produced = d.piece.size() - available_out;
  if (produced == 0) return DecodeStep::end;
  d.md5.update(d.piece.data(), produced);
  d.size += produced;
  piece = ByteView(d.piece.data(), produced);
  return DecodeStep::piece;
}

std::array<std::uint8_t, 16> decoded_digest(StreamDecoder& d) { return d.md5.finish(); }

}  // namespace korvalin
