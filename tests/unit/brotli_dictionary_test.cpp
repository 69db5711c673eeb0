// Brotli's static dictionary as the encoder and decoder see it. Natively it is Brotli's own
// array; the Windows programs unpack it from a compressed copy on first use
// (common/brotli_dictionary_win.c). Either way it must be RFC 7932's 122,784 bytes.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Brotli's internal header, reached from its public include folder.
#include "../common/dictionary.h"
#include "common/md5.h"

namespace korvalin {
namespace {

TEST(BrotliDictionary, IsTheStandardOne) {
  const BrotliDictionary* dictionary = BrotliGetDictionary();
  ASSERT_NE(dictionary, nullptr);
  ASSERT_NE(dictionary->data, nullptr) << "the dictionary's bytes are missing";
  ASSERT_EQ(dictionary->data_size, 122784u);
  // The MD5 of RFC 7932, appendix A.
  EXPECT_EQ(md5_hex(dictionary->data, dictionary->data_size), "96cecd2ee7a666d5aa3627d74735b32a");
  EXPECT_EQ(BrotliGetDictionary(), dictionary) << "one dictionary for the whole process";
}

TEST(BrotliDictionary, TextOfDictionaryWordsRoundTrips) {
  // Common English words: at quality 11 most of them become dictionary references, so the
  // stream is far shorter than the text and decodes only with the right dictionary.
  const std::string text =
      "the first time they came home from work, they made dinner for their family and then the children played "
      "with the new toys";
  std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t stream_size = stream.size();
  ASSERT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &stream_size, stream.data()));
  EXPECT_LT(stream_size, text.size() * 3 / 4) << "the encoder found no dictionary words";
  std::string decoded(text.size(), '\0');
  std::size_t decoded_size = decoded.size();
  ASSERT_EQ(BrotliDecoderDecompress(stream_size, stream.data(), &decoded_size,
                                    reinterpret_cast<std::uint8_t*>(decoded.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(decoded.substr(0, decoded_size), text);
}

}  // namespace
}  // namespace korvalin
