#include <tovel/editor/WaveformStrip.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/editor/Timeline.h>
#include <tovel/editor/TimelineDrawing.h>
#include <tovel/show/Show.h>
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
  const float height = std::floor(area.size.y) - 2.f;
  if (peaks && columns > 0 && height > 0.f) {
    gl->setColor(kesh::ColorRGBA(getWaveColor(), 1.f));
    if (!peaks->isFinished()) {
      gl->fillRectangle(kesh::Rectangle(left, bottom, std::floor(float(columns) * peaks->getProgress()), 2.f));
    } else {
      // Column i shows [start + i / scale, start + (i + 1) / scale) of show time.
      const double scale = timeline.getScale();
      const double start = timeline.getViewStart() + timeline.getLevelStart() + (left - area.position.x) / scale;
      const float middle = bottom + height / 2.f;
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
