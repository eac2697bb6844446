#pragma once

#include <tovel/UI/Widget.h>
#include <tovel/sound/WaveformCache.h>

#include <kesh/Color.h>
#include <kesh/Path.h>

#include <chrono>
#include <memory>

namespace tovel::sound {
class WaveformPeaks;
}

namespace tovel::editor {

class Timeline;

// The show's music under the timeline's ruler: for each pixel column of the
// time the timeline shows (its zoom, scroll and level), a bar from the
// music's lowest to its highest sample in that column's time, at least a
// pixel high, so that silence is a flat line. The peaks come from
// sound::WaveformPeaks in the background: until they are ready the strip
// shows their progress as a thin line along its bottom, and the editor
// never waits on them. It follows the show's music path (from the entry, an
// undo, another show) and a change of the file, looked at twice a second.
//
// Under the waveform, in the strip's lowest three quarters of an em, the
// music's band levels (sound::MusicAnalysis, the show's own) in three
// lanes, low at the bottom, mid, then high: for each column the band's
// highest level in that column's time, as a colour from the well's (0) to
// the band's own (1), so that the kicks stand out in the low lane. The
// lanes stay empty while the analysis runs.
//
// Drawing costs the renderer's batch one well and a quad or four per
// column: a draw call or two, however wide the strip.
class WaveformStrip : public UI::Widget {
public:
  explicit WaveformStrip(Timeline& timeline);
  ~WaveformStrip() override;

  void draw() const override;
  // The peaks of the music shown; null without music.
  const sound::WaveformPeaks* getPeaks() const { return peaks.get(); }
  static kesh::ColorRGB getWaveColor() { return kesh::ColorRGB(0.16f, 0.33f, 0.62f); }
  enum Band { LOW, MID, HIGH, BAND_COUNT };
  static kesh::ColorRGB getBandColor(Band band);
  // The strip's height above the band lanes, where the waveform is drawn,
  // and the height of the lanes together; pixels, the well's outline
  // included in neither.
  float getWaveHeight() const;
  float getBandsHeight() const;

private:
  // Asks for the peaks of the show's music when its path changed, or every
  // so often in case the file did.
  void follow() const;

  Timeline& timeline;
  // What draw() last asked for: drawing is when the strip looks.
  mutable kesh::Path music;
  // The strip's own: the same job while the file stays as it is.
  mutable sound::WaveformCache cache;
  mutable std::shared_ptr<sound::WaveformPeaks> peaks;
  mutable std::chrono::steady_clock::time_point lastLook;
};

}  // namespace tovel::editor
