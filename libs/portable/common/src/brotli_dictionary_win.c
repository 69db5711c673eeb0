/* Brotli's static dictionary (RFC 7932, appendix A) for the Windows programs, carried
   compressed: 69 KB of read-only data where the plain bytes take 122,784, which leaves the
   launcher room for its speed-optimised code. The build compiles this file into brotli_dec
   in place of Brotli's c/common/dictionary.c, whose tables it includes.

   The first BrotliGetDictionary() call in a process (made when a decoder or an encoder is
   created) unpacks the bytes into static memory; every later call returns at once. The
   compressed form refers to no dictionary word (cmake/brotli-dictionary.py), so the decoder
   that unpacks it runs while the dictionary is still empty. Threads may race to the first
   call (kvpack.exe compresses on several): one unpacks, the others wait for it. */

#define BROTLI_EXTERNAL_DICTIONARY_DATA 1
#define BrotliGetDictionary brotli_dictionary_without_data
#include "common/dictionary.c"
#undef BrotliGetDictionary

#include <brotli/decode.h>
#include <windows.h>

#ifndef KORVALIN_BROTLI_DICTIONARY
#error "KORVALIN_BROTLI_DICTIONARY must name the compressed dictionary made by the build"
#endif

__asm__(".section .rdata$kvbrotlidict,\"dr\"\n"
        "korvalin_brotli_dictionary_begin:\n"
        ".incbin \"" KORVALIN_BROTLI_DICTIONARY "\"\n"
        "korvalin_brotli_dictionary_end:\n"
        ".text\n");
extern const uint8_t korvalin_brotli_dictionary_begin[];
extern const uint8_t korvalin_brotli_dictionary_end[];

static uint8_t dictionary_bytes[122784];

/* The decoder of that one stream allocates about 154 KiB in nine blocks and frees them only
   at its end: a static arena serves it, so unpacking has no failure that depends on the
   machine. */
static uint8_t arena[192 * 1024] __attribute__((aligned(16)));
static size_t arena_used;

static void* arena_alloc(void* opaque, size_t size) {
  (void)opaque;
  size = (size + 15) & ~(size_t)15;
  if (size > sizeof arena - arena_used) return NULL;
  void* p = arena + arena_used;
  arena_used += size;
  return p;
}

static void arena_free(void* opaque, void* p) {
  (void)opaque;
  (void)p;
}

/* Deterministic for a given build: a failure here is a build fault, and stops the program
   at its first use of Brotli rather than letting a decoder read an empty dictionary. */
static void unpack(void) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(arena_alloc, arena_free, NULL);
  size_t available_in = (size_t)(korvalin_brotli_dictionary_end - korvalin_brotli_dictionary_begin);
  const uint8_t* next_in = korvalin_brotli_dictionary_begin;
  size_t available_out = sizeof dictionary_bytes;
  uint8_t* next_out = dictionary_bytes;
  if (state == NULL ||
      BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, NULL) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      available_out != 0)
    __builtin_trap();
  BrotliDecoderDestroyInstance(state);
  BrotliSetDictionaryData(dictionary_bytes);
}

enum { NOT_UNPACKED, UNPACKING, UNPACKED };
static LONG unpack_state = NOT_UNPACKED;
static DWORD unpacking_thread;

const BrotliDictionary* BrotliGetDictionary(void) {
  const BrotliDictionary* dictionary = brotli_dictionary_without_data();
  if (__atomic_load_n(&unpack_state, __ATOMIC_ACQUIRE) == UNPACKED) return dictionary;
  LONG expected = NOT_UNPACKED;
  if (__atomic_compare_exchange_n(&unpack_state, &expected, UNPACKING, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    __atomic_store_n(&unpacking_thread, GetCurrentThreadId(), __ATOMIC_RELAXED);
    unpack();
    __atomic_store_n(&unpack_state, UNPACKED, __ATOMIC_RELEASE);
    return dictionary;
  }
  /* The decoder in unpack() asks too, on the unpacking thread: it gets the empty one. */
  if (__atomic_load_n(&unpacking_thread, __ATOMIC_RELAXED) == GetCurrentThreadId()) return dictionary;
  while (__atomic_load_n(&unpack_state, __ATOMIC_ACQUIRE) != UNPACKED) Sleep(0);
  return dictionary;
}
