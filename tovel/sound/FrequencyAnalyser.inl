// The analyser's per-bin work in the lanes of `Lanes` (four of SSE2 or
// eight of AVX2), included once for each inside its own namespace. Every
// lane does the same IEEE operations in the same order whatever the
// width, so both give the same bits.

// Bins [0, count), count a multiple of the width: each bin's power (the
// squared magnitude over kWindow squared), its rise of magnitude since
// the step before, its magnitude and its smoothed magnitude.
inline void binsOf(const float* out, int count, float* power, float* rises, float* magnitude, float* smoothed) {
  using F = Lanes::F;
  const F norm = Lanes::set(kNorm * kNorm), zero = Lanes::set(0.f);
  const F keep = Lanes::set(FrequencyAnalyser::kSmoothing), take = Lanes::set(1.f - FrequencyAnalyser::kSmoothing);
  for (int k = 0; k < count; k += Lanes::kWidth) {
    F re, im;
    Lanes::deinterleave(out + 2 * k, re, im);
    const F p = Lanes::mul(Lanes::add(Lanes::mul(re, re), Lanes::mul(im, im)), norm);
    Lanes::store(power + k, p);
    const F m = Lanes::sqrt(p);
    Lanes::store(rises + k, Lanes::max(zero, Lanes::sub(m, Lanes::load(magnitude + k))));
    Lanes::store(magnitude + k, m);
    Lanes::store(smoothed + k, Lanes::add(Lanes::mul(keep, Lanes::load(smoothed + k)), Lanes::mul(take, m)));
  }
}

// The bytes of the magnitudes [0, count) in whole widths; returns how
// many it did. The level comes from a fast log2 (the float's exponent and
// a polynomial of its mantissa) and is exact wherever it is not within
// kNearThreshold of a whole byte; the few that are get their byte from
// the thresholds.
inline int bytesOf(const float* magnitudes, int count, std::uint8_t* bytes, const std::array<float, 256>& t) {
  using F = Lanes::F;
  using I = Lanes::I;
  const F low = Lanes::set(kFloor), one = Lanes::set(1.f), zero = Lanes::set(0.f);
  const F top = Lanes::set(255.f), half = Lanes::set(0.5f), topHalf = Lanes::set(255.5f);
  const F c0 = Lanes::set(kLog2[0]), c1 = Lanes::set(kLog2[1]), c2 = Lanes::set(kLog2[2]);
  const F c3 = Lanes::set(kLog2[3]), c4 = Lanes::set(kLog2[4]), c5 = Lanes::set(kLog2[5]);
  const F scale = Lanes::set(kBytesPerOctave), offset = Lanes::set(kBytesAtOne);
  const F near = Lanes::set(kNearThreshold);
  int k = 0;
  for (; k + Lanes::kWidth <= count; k += Lanes::kWidth) {
    const F s = Lanes::max(Lanes::load(magnitudes + k), low);
    const I bits = Lanes::bits(s);
    const F exponent = Lanes::exponent(bits);
    const F x = Lanes::sub(Lanes::mantissa(bits), one);
    F poly = Lanes::add(c4, Lanes::mul(x, c5));
    poly = Lanes::add(c3, Lanes::mul(x, poly));
    poly = Lanes::add(c2, Lanes::mul(x, poly));
    poly = Lanes::add(c1, Lanes::mul(x, poly));
    poly = Lanes::add(c0, Lanes::mul(x, poly));
    const F level = Lanes::add(Lanes::mul(Lanes::add(exponent, poly), scale), offset);
    Lanes::storeBytes(bytes + k, Lanes::truncate(Lanes::min(top, Lanes::max(zero, level))));
    const F close = Lanes::both(Lanes::less(Lanes::abs(Lanes::sub(level, Lanes::nearest(level))), near),
                                Lanes::both(Lanes::less(half, level), Lanes::less(level, topHalf)));
    if (const int lanes = Lanes::signs(close)) [[unlikely]] {
      for (int l = 0; l < Lanes::kWidth; ++l)
        if (lanes & (1 << l))
          bytes[k + l] = exactByte(magnitudes[k + l], t);
    }
  }
  return k;
}
