// Deciding a strip's data dots against the spread of their neighbours. Toner spread, optics
// blur and the scanner's pixels all smear each dot over the dots around it; the darkness
// sampled at a dot is modelled as the sum of its own and its neighbours' (5 x 5), weighted by
// how far they lie, with the weights fitted by least squares to the dots whose values are known
// (the frame, the block headers, and every codeword the code has already confirmed). Each data
// dot is then judged on what remains of its darkness once its neighbours' expected share is
// taken away, five at a time through the 4-to-5 code, and the judgement is repeated as the
// neighbours' values firm up.
#pragma once

#include <cstdint>
#include <vector>

#include "varnlib/scan/strip_dot_map.h"

namespace varn::scan {

// Darkness d at a dot, through L(d) = -ln(1 - overlap d) / overlap (d itself for overlap
// 0): L(d) = offset + the sum over the 5 x 5 neighbourhood of weight(|dx|, |dy|) times the
// neighbour's value (1 printed, 0 paper). Blur adds darkness up (overlap 0); toner spread
// far enough for dots to overlap does not, since ink on ink is no darker: there the shares of
// overlapping dots multiply the light left, as L makes them add.
struct SpreadModel {
  static constexpr int kTaps = 9;  // (|dx|, |dy|): 00 10 01 11 20 02 21 12 22
  double overlap = 0;
  double offset = 0;
  double taps[kTaps] = {1};
  double noise = 0.1;  // sigma of the darkness the model leaves unexplained
};

// A nibble as read: the value whose code fits the dots best and by how much (natural log of
// the odds against the next best value).
struct NibbleRead {
  uint8_t value = 0;
  float reliability = 0;
};

class DotDetector {
 public:
  // `darkness` per map position: 0 paper, 1 the full ink of a sync mark.
  DotDetector(const StripDotMap& map, std::vector<float> darkness);

  // Fits the spread model to every known position whose neighbourhood is known: false when
  // too few are, or the fit is meaningless.
  bool FitSpread();
  const SpreadModel& Spread() const { return model_; }

  // The quickest judgement of every data dot: its own darkness against those of the known
  // printed and blank dots. Enough for a sharp scan. false when there is nothing to go by.
  bool Threshold();

  // A first judgement of every data dot not yet settled, before any neighbour is known: a
  // 5 x 5 linear filter over the darkness, fitted by least squares to give the known dots'
  // values, undoes most of the spread at once. false when it cannot be fitted.
  bool Equalise();

  // Judges every data dot not yet settled, `passes` times over, each time against what its
  // neighbours were last judged to be.
  void Detect(int passes);

  // The two nibbles of raw byte `offset` as last judged.
  NibbleRead High(int offset) const { return nibbles_[2 * offset]; }
  NibbleRead Low(int offset) const { return nibbles_[2 * offset + 1]; }

  // The code has confirmed this byte: its dots are known from now on.
  void Settle(int offset, uint8_t value);
  bool Settled(int offset) const { return settled_[offset] != 0; }

 private:
  void JudgeNibble(const int* positions, NibbleRead& read, bool update);
  void JudgeBytes();
  // Sets each unsettled data dot's evidence from filtered(i), given how the filter treats the
  // known dots; false when it tells them apart too poorly.
  template <typename Filter>
  bool JudgeFiltered(const std::vector<int>& known, Filter filtered);

  const StripDotMap& map_;
  std::vector<float> darkness_;
  std::vector<float> level_;     // darkness through the model's L
  std::vector<float> mean_;      // expected value of each position, 0..1
  std::vector<uint8_t> known_;   // the value is known, not estimated
  std::vector<float> evidence_;  // log odds of a data dot being printed, from its own darkness
  std::vector<NibbleRead> nibbles_;
  std::vector<uint8_t> settled_;
  SpreadModel model_;
};

}  // namespace varn::scan
