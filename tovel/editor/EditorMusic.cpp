// The editor's musical time: the tempo fields and their detection on the
// "Show Editor" page, the grid step of the control bar, and the transport
// keys for beats, the loop region and markers.
#include <tovel/editor/Editor.h>

#include <tovel/UI/Button.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Popup.h>
#include <tovel/editor/BeatGrid.h>
#include <tovel/editor/Timeline.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/Effect.h>
#include <tovel/show/History.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/sound/TempoDetector.h>

#include <kesh/Log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tovel::editor {

namespace {

// The whole text must be the number.
bool parseNumber(const std::string& text, double& value) {
  // strtod skips leading blanks itself and leaves end just after the number. With "12x" end stops
  // at the x, and with an empty text it stays at the start, so both are refused below.
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  while (end && *end == ' ')
    end++;
  // The finite check is needed because strtod also accepts "inf" and "nan", and turns an overflow
  // such as "1e999" into infinity.
  return end != text.c_str() && end && *end == '\0' && std::isfinite(value);
}

std::string formatNumber(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A hair, so that a time on a beat counts as that beat.
constexpr double kBeatTolerance = 1e-6;

}  // namespace

// Both number formats keep six significant digits, so 127.99999 shows as 128. An unset tempo
// leaves the first field empty, which setTypedTempo reads back as no tempo.
void Editor::showTempoFields() {
  const show::Tempo& tempo = getShow().getTempo();
  if (!tempo.isSet()) {
    bpmEntry->setText(std::string());
    beatsPerBarEntry->setText("4");
    downbeatEntry->setText("0");
    return;
  }
  bpmEntry->setText(formatNumber("%g", tempo.bpm));
  beatsPerBarEntry->setText(std::to_string(tempo.beatsPerBar));
  downbeatEntry->setText(formatNumber("%.6g", tempo.downbeat));
}

// The three fields are taken together or not at all. Each error returns before the fields are
// rewritten, so the typed text stays there to be corrected.
void Editor::setTypedTempo() {
  show::Tempo tempo;
  double bpm = 0.0, beats = 0.0, downbeat = 0.0;
  const std::string bpmText = bpmEntry->getText();
  // Blank or zero beats per minute means no tempo: the other two fields are then not read, and
  // tempo stays as it was constructed.
  const bool none = bpmText.find_first_not_of(' ') == std::string::npos || (parseNumber(bpmText, bpm) && bpm == 0.0);
  if (!none) {
    if (!parseNumber(bpmText, bpm) || !parseNumber(beatsPerBarEntry->getText(), beats) ||
        !parseNumber(downbeatEntry->getText(), downbeat) || beats != std::floor(beats) ||
        beats < 1 || beats > show::Tempo::MAX_BEATS_PER_BAR) {
      kesh::Log::error("Cannot set the tempo: type beats per minute, whole beats per bar (1 to %d) and the "
                       "first downbeat in seconds",
                       show::Tempo::MAX_BEATS_PER_BAR);
      return;
    }
    // The cast loses nothing, since the checks above let only whole numbers within the limit
    // through; 3.5 has already been refused.
    tempo = show::Tempo{bpm, int(beats), downbeat};
    if (!tempo.isValid()) {
      kesh::Log::error("Cannot set the tempo: beats per minute go from %g to %g", show::Tempo::MIN_BPM,
                       show::Tempo::MAX_BPM);
      return;
    }
  }
  // Only a real change makes an undo step. The selection is handed over twice, for before and
  // after, because setting the tempo selects nothing new.
  if (tempo != getShow().getTempo()) {
    const show::Selection around = timeline->getHistorySelection();
    history->perform(std::make_unique<show::edit::SetShowTempo>(getShow(), tempo), around, around);
  }
  // This also runs when nothing changed, to bring the text into its usual form: "120.0" becomes
  // "120".
  showTempoFields();
}

void Editor::onGridStep(UI::Popup&, unsigned index) {
  // The popup's index is cast straight to GridStep, so its items must stand in the order of that
  // enum.
  if (index < GRID_STEP_COUNT)
    timeline->setGridStep(GridStep(index));
}

void Editor::onDetect(UI::Button&) {
  const kesh::Path& music = getShow().getMusicPath();
  if (music.isEmpty()) {
    kesh::Log::error("Cannot detect the tempo: the show has no music");
    return;
  }
  // A running analysis is cancelled by its destructor.
  detector = std::make_unique<sound::TempoDetector>(music);
  // Clearing the flag lets updateDetection report again, and Apply stays off until the new
  // analysis has a result. The call below shows the progress at once.
  detectionShown = false;
  applyButton->setEnabled(false);
  updateDetection();
}

// This polls and does not wait: while the analysis runs, a call only refreshes the percentage, so
// it must be called repeatedly until the outcome has been shown.
void Editor::updateDetection() {
  if (!detector || detectionShown)
    return;
  if (!detector->isFinished()) {
    // Rounding down keeps 99.9 at 99%, so 100% does not appear early.
    detectLabel->setText("Detecting... %d%%", int(std::floor(detector->getProgress() * 100.f)));
    return;
  }
  // Set before the result is read, so that the outcome is shown and logged once. After a success
  // the detector is kept, because onApplyDetected reads the result from it again.
  detectionShown = true;
  if (std::optional<sound::TempoEstimate> result = detector->getResult()) {
    detectLabel->setText("Detected %.1f bpm, first beat %.3f s", result->bpm, result->firstBeat);
    applyButton->setEnabled(true);
  } else {
    detectLabel->setText(std::string());
    // Music without a steady beat is said so whole; a file that cannot be
    // decoded gets what could not be done first.
    const std::string why = detector->getError();
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    if (why.rfind("Cannot detect the tempo of ", 0) == 0)
      kesh::Log::error("%s", why.c_str());
    else
      kesh::Log::error("Cannot detect the tempo of %s: %s", getShow().getMusicPath().c_str(), why.c_str());
    detector.reset();
  }
}

void Editor::onApplyDetected(UI::Button&) {
  if (!detector || !detector->isFinished())
    return;
  std::optional<sound::TempoEstimate> result = detector->getResult();
  if (!result)
    return;
  // The bar as it was, or four beats.
  show::Tempo tempo = getShow().getTempo();
  if (!tempo.isSet())
    tempo.beatsPerBar = 4;
  // An estimate outside the limits is moved to the nearest one, whereas setTypedTempo refuses such
  // a number. The work is done on a copy, so the show changes only through the history.
  tempo.bpm = std::clamp(result->bpm, show::Tempo::MIN_BPM, show::Tempo::MAX_BPM);
  tempo.downbeat = result->firstBeat;
  if (tempo != getShow().getTempo()) {
    const show::Selection around = timeline->getHistorySelection();
    history->perform(std::make_unique<show::edit::SetShowTempo>(getShow(), tempo), around, around);
  }
  showTempoFields();
}

// Puts one end at the playhead and keeps the other if it still lies on the right side. With a loop
// from 10 to 20, a start set at 15 gives 15 to 20; set at 25, the end moves to the show's
// duration. An end set at 5 gives 0 to 5.
bool Editor::setLoopPoint(bool start) {
  Show& show = getShow();
  const double now = std::clamp(getTime(), 0.0, show::Effect::MAX_TIME);
  const show::LoopRegion& old = show.getLoop();
  show::LoopRegion region;
  if (start) {
    region.start = now;
    region.end = old.isSet() && old.end > now ? old.end : show.getDuration();
  } else {
    region.end = now;
    region.start = old.isSet() && old.start < now ? old.start : 0.0;
  }
  // False tells the caller that the loop was left alone and no undo step was made.
  if (!region.isSet() || region == old)
    return false;
  const show::Selection around = timeline->getHistorySelection();
  history->perform(std::make_unique<show::edit::SetLoopRegion>(show, region), around, around);
  return true;
}

void Editor::toggleLooping() {
  // The timeline is given the state read back from the player, so the two agree. This bypasses the
  // history and is not an undo step.
  player->setLooping(!player->isLooping());
  timeline->setLooping(player->isLooping());
}

bool Editor::isLooping() const {
  return player->isLooping();
}

void Editor::addMarker() {
  Show& show = getShow();
  const show::Marker marker{show.makeMarkerName(), std::clamp(getTime(), 0.0, show::Effect::MAX_TIME)};
  const show::Selection before = timeline->getHistorySelection();
  // The selection after the step is passed as empty; the new marker is selected by its name once
  // the step has been performed.
  history->perform(std::make_unique<show::edit::AddMarker>(show, marker), before, show::Selection());
  timeline->selectMarker(marker.name);
}

// Relies on the markers being in order of time. Going back, each earlier marker replaces the last,
// so the nearest one remains; going on, the first later one ends the search. With markers at 2, 5
// and 9 and the playhead at 5, the targets are 2 and 9.
bool Editor::jumpToMarker(int direction) {
  const double now = getTime();
  const show::Marker* target = nullptr;
  for (const show::Marker& marker : getShow().getMarkers()) {
    if (direction < 0 && marker.time < now - kBeatTolerance)
      target = &marker;
    else if (direction > 0 && marker.time > now + kBeatTolerance) {
      target = &marker;
      break;
    }
  }
  if (!target)
    return false;
  setTime(target->time);
  return true;
}

void Editor::stepBeats(int direction, bool bars) {
  const show::Tempo& tempo = getShow().getTempo();
  if (!tempo.isSet())
    return;
  // To the next grid line, so that a playhead between beats lands on one.
  const double step = bars ? tempo.beatsPerBar : 1.0;
  // The position counts in steps, beats or bars. With four beats per bar, beat 5.5 is position
  // 1.375: forward gives 2, which is beat 8, and back gives 1, which is beat 4. Without the
  // tolerance, a playhead a rounding error short of a line would step onto that same line.
  const double position = tempo.getBeat(getTime()) / step;
  const double next = direction > 0 ? std::floor(position + kBeatTolerance) + 1.0
                                    : std::ceil(position - kBeatTolerance) - 1.0;
  // Lines before the first downbeat can have negative times, so the playhead stops at zero.
  setTime(std::max(tempo.getTimeOfBeat(next * step), 0.0));
}

}  // namespace tovel::editor
