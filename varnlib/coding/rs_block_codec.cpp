#include "varnlib/coding/rs_block_codec.h"

#include <atomic>

namespace varn {
namespace {

constexpr int kMaxCodewordLength = 64;
constexpr int kMaxParityCount = 16;

std::atomic<RsCodecBackend> activeBackend{&NativeRsBlockCodec};

}  // namespace

void SetRsCodecBackend(RsCodecBackend backend) {
  activeBackend.store(backend != nullptr ? backend : &NativeRsBlockCodec);
}

RsCodecBackend GetRsCodecBackend() {
  return activeBackend.load();
}

int RsBlockCodec(uint8_t* codeword, const uint8_t* erasureMap, int length, int parityCount,
                 int encodeMode) {
  // Negative sizes are refused with the oversized ones: no backend may index with them.
  if (length > kMaxCodewordLength || parityCount > kMaxParityCount) return -1;
  if (length < 0 || parityCount < 0) return -1;
  return activeBackend.load()(codeword, erasureMap, length, parityCount, encodeMode);
}

}  // namespace varn
