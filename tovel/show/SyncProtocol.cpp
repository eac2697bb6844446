/*
 * Computes a track's value at a row from its keys, and lays such keys out as a track file's bytes;
 * neither function keeps state.
 */
#include <tovel/show/SyncProtocol.h>

#include <algorithm>

namespace tovel::show::sync {

float valueAtRow(const std::vector<RowKey>& keys, double row) {
  if (keys.empty())
    return 0.f;
  // Finds the first key past `row`, so a.row <= row < b.row below: the divisor is never zero, and
  // of keys sharing a row the last counts.
  auto later = std::upper_bound(keys.begin(), keys.end(), row,
                                [](double r, const RowKey& key) { return r < double(key.row); });
  if (later == keys.begin())
    return keys.front().value;
  if (later == keys.end())
    return keys.back().value;
  const RowKey& a = *(later - 1);
  const RowKey& b = *later;
  double t = (row - double(a.row)) / (double(b.row) - double(a.row));
  switch (a.shape) {
    case KeyShape::STEP: return a.value;
    case KeyShape::LINEAR: break;
    case KeyShape::SMOOTH: t = t * t * (3.0 - 2.0 * t); break;
    // From 0 at row 10 to 8 at row 20, row 15 has t = 0.5, squared to 0.25, which gives 2; LINEAR
    // gives 4.
    case KeyShape::RAMP: t = t * t; break;
  }
  return float(double(a.value) + (double(b.value) - double(a.value)) * t);
}

std::vector<std::uint8_t> encodeTrackFile(const std::vector<RowKey>& keys) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + keys.size() * 9);
  auto put = [&out](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
  };
  const std::uint32_t count = std::uint32_t(keys.size());
  put(&count, 4);
  // Written field by field, so padding in RowKey stays out: two keys make 4 + 2 * 9 = 22 bytes.
  for (const RowKey& key : keys) {
    put(&key.row, 4);
    put(&key.value, 4);
    const std::uint8_t shape = std::uint8_t(key.shape);
    put(&shape, 1);
  }
  return out;
}

}  // namespace tovel::show::sync
