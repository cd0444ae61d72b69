// libfec as an independent Reed-Solomon oracle for the dot-code's code. Our codewords store
// parity complemented; libfec works on field values, so parity bytes are flipped on the way.
#pragma once

extern "C" {
#include <fec.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvane_test {

class LibfecCode {
 public:
  LibfecCode(int length, int parityCount)
      : length_(length),
        parity_(parityCount),
        rs_(init_rs_char(8, 0x187, 120, 1, parityCount, 255 - length)) {}
  ~LibfecCode() { free_rs_char(rs_); }
  LibfecCode(const LibfecCode&) = delete;
  LibfecCode& operator=(const LibfecCode&) = delete;

  // Fills the parity of a stored codeword from its message.
  void Encode(uint8_t* codeword) const {
    encode_rs_char(rs_, codeword, codeword + length_ - parity_);
    FlipParity(codeword);
  }

  bool IsValid(const uint8_t* codeword) const {
    std::vector<uint8_t> copy(codeword, codeword + length_);
    Encode(copy.data());
    return std::equal(copy.begin(), copy.end(), codeword);
  }

  // libfec's decode on a stored codeword; -1 on failure. A success is only reported when the
  // result is a codeword: libfec silently "corrects" roots that fall in the shortening pad.
  int Decode(uint8_t* codeword, const uint8_t* erasureMap) const {
    std::vector<uint8_t> work(codeword, codeword + length_);
    FlipParity(work.data());
    int positions[256];
    int count = 0;
    for (int i = 0; i < length_; ++i) {
      if (erasureMap[i] != 0) positions[count++] = i;
    }
    const int result = decode_rs_char(rs_, work.data(), positions, count);
    if (result < 0) return -1;
    FlipParity(work.data());
    if (!IsValid(work.data())) return -1;
    std::memcpy(codeword, work.data(), length_);
    return result;
  }

 private:
  void FlipParity(uint8_t* codeword) const {
    for (int i = length_ - parity_; i < length_; ++i) codeword[i] ^= 0xFF;
  }

  int length_;
  int parity_;
  void* rs_;
};

}  // namespace kelvane_test
