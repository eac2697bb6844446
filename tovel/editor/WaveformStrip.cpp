#include <tovel/editor/WaveformStrip.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/editor/Timeline.h>
#include <tovel/editor/TimelineDrawing.h>
#include <tovel/show/Show.h>
#include <tovel/sound/MusicAnalysis.h>
#include <tovel/sound/WaveformPeaks.h>

#include <algorithm>
#include <cmath>

namespace tovel::editor {

namespace {

// How often the file is looked at again for a change.
constexpr std::chrono::milliseconds kLookInterval(500);

}  // namespace

WaveformStrip::WaveformStrip(Timeline& timeline) : timeline(timeline) {
  setSize(kesh::Vector2(2 * drawing::em(), 2 * drawing::em()));
}

kesh::ColorRGB WaveformStrip::getBandColor(Band band) {
  static const kesh::ColorRGB kColors[BAND_COUNT] = {
      kesh::ColorRGB(0.85f, 0.42f, 0.16f), kesh::ColorRGB(0.30f, 0.66f, 0.30f), kesh::ColorRGB(0.55f, 0.75f, 0.85f)};
  return kColors[band];
}

float WaveformStrip::getBandsHeight() const {
  // Three lanes of whole pixels, about three quarters of an em.
  return float(BAND_COUNT) * std::max(2.f, std::floor(0.75f * drawing::em() / float(BAND_COUNT)));
}

float WaveformStrip::getWaveHeight() const {
  return std::max(0.f, std::floor(getGlobalArea().size.y) - 2.f - getBandsHeight());
}

WaveformStrip::~WaveformStrip() = default;

void WaveformStrip::follow() const {
  const kesh::Path& current = timeline.getShow().getMusicPath();
  const auto now = std::chrono::steady_clock::now();
  if (current == music && now - lastLook < kLookInterval)
    return;
  lastLook = now;
  music = current;
  if (current.isEmpty())
    peaks.reset();
  else
    peaks = cache.request(current);
}

void WaveformStrip::draw() const {
  follow();
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  ui->drawWell(area, getState());
  // Inside the well's one-pixel outline, so that the quads need no order
  // against it.
  const float left = std::floor(area.position.x) + 1.f, bottom = std::floor(area.position.y) + 1.f;
  const int columns = int(area.size.x) - 2;
  const float lanes = getBandsHeight(), height = getWaveHeight();
  // Column i shows [start + i / scale, start + (i + 1) / scale) of show time.
  const double scale = timeline.getScale();
  const double start = timeline.getViewStart() + timeline.getLevelStart() + (left - area.position.x) / scale;
  const sound::MusicAnalysis* analysis = timeline.getShow().getMusicAnalysis();
  if (analysis && analysis->isFinished() && columns > 0) {
    // Each lane a strip of whole pixels whose colour runs from the well's
    // (0) to the band's (1): a kick is a bright mark in the low lane at
    // any height.
    const float lane = std::floor(lanes / float(BAND_COUNT));
    const kesh::ColorRGB& well = ui->getWellColor();
    for (int i = 0; i < columns; ++i) {
      float levels[BAND_COUNT];
      if (!analysis->getBandRange(start + i / scale, start + (i + 1) / scale, levels[LOW], levels[MID],
                                  levels[HIGH]))
        continue;
      for (int band = 0; band < BAND_COUNT; ++band) {
        const float v = levels[band];
        if (v < 1.f / 64.f)
          continue;
        const kesh::ColorRGB c = getBandColor(Band(band));
        gl->setColor(kesh::ColorRGBA(well.r + (c.r - well.r) * v, well.g + (c.g - well.g) * v,
                                     well.b + (c.b - well.b) * v, 1.f));
        gl->fillRectangle(kesh::Rectangle(left + float(i), bottom + float(band) * lane, 1.f, lane));
      }
    }
  }
  if (peaks && columns > 0 && height > 0.f) {
    const float base = bottom + lanes;
    gl->setColor(kesh::ColorRGBA(getWaveColor(), 1.f));
    if (!peaks->isFinished()) {
      gl->fillRectangle(kesh::Rectangle(left, base, std::floor(float(columns) * peaks->getProgress()), 2.f));
    } else {
      const float middle = base + height / 2.f;
      for (int i = 0; i < columns; ++i) {
        float minimum = 0.f, maximum = 0.f;
        if (!peaks->getRange(start + i / scale, start + (i + 1) / scale, minimum, maximum))
          continue;
        const float low = std::floor(middle + minimum * height / 2.f);
        const float high = std::max(low + 1.f, std::ceil(middle + maximum * height / 2.f));
        gl->fillRectangle(kesh::Rectangle(left + float(i), low, 1.f, high - low));
      }
    }
  }
  Widget::draw();
  ui->popClipArea();
}

}  // namespace tovel::editor
