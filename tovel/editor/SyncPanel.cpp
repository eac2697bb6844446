/*
 * Builds the sync controls into a column and moves between three states: listening through a
 * RemoteSync, following another editor through a PlayerSync, or neither. The two objects never
 * exist together, since start and follow both drop whatever was there before making their own. The
 * button handlers go through the public start, stop and setRowsPerBeat, and step drives the live
 * object. Changes end in showState, which picks the one text the label shows.
 */
#include <tovel/editor/SyncPanel.h>

#include <tovel/UI/Button.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Layout.h>
#include <tovel/editor/BeatGrid.h>
#include <tovel/editor/Editor.h>
#include <tovel/editor/RemoteSync.h>
#include <tovel/editor/Timeline.h>
#include <tovel/show/PlayerSync.h>

#include <kesh/TcpSocket.h>

#include <string>

namespace tovel::editor {

namespace {

std::string rowsText(unsigned rows) {
  return std::to_string(rows) + " Rows per Beat";
}

}  // namespace

SyncPanel::SyncPanel(Editor& editor, UI::Layout& column) : editor(editor) {
  auto* label = new UI::Label("Sync Tracks Base");
  column.addChild(*label);
  baseEntry = new UI::Entry();
  baseEntry->setText("sync");
  column.addChild(*baseEntry);
  listenButton = new UI::Button("Listen for Demos");
  column.addChild(*listenButton);
  rowsButton = new UI::Button(rowsText(rowsPerBeat));
  column.addChild(*rowsButton);
  exportButton = new UI::Button("Export Tracks");
  column.addChild(*exportButton);
  stateLabel = new UI::Label();
  column.addChild(*stateLabel);
  listenButton->getPushedSignal().connect(this, &SyncPanel::onListen);
  rowsButton->getPushedSignal().connect(this, &SyncPanel::onRows);
  exportButton->getPushedSignal().connect(this, &SyncPanel::onExport);
}

SyncPanel::~SyncPanel() = default;

bool SyncPanel::start(const std::string& newAddress, std::uint16_t newPort) {
  // The old server goes before the new one opens, so listening again on the same port does not
  // compete with it.
  sync.reset();
  follower.reset();
  // onListen passes the members themselves, so this can be a self-assignment, which std::string
  // allows.
  address = newAddress;
  port = newPort;
  sync = RemoteSync::open(editor, address, port);
  note.clear();
  if (!sync) {
    note = "Sync: cannot listen on " + address + ":" + std::to_string(port);
    // This end never comes: the failure stays on the label until a start or stop clears it or an
    // export replaces it.
    noteEnd = std::chrono::steady_clock::time_point::max();
  } else {
    sync->setRowsPerBeat(rowsPerBeat);
    setRowsPerBeat(rowsPerBeat);
  }
  listenButton->setText(sync ? "Stop Listening" : "Listen for Demos");
  showState();
  return bool(sync);
}

void SyncPanel::stop() {
  sync.reset();
  follower.reset();
  note.clear();
  listenButton->setText("Listen for Demos");
  showState();
}

void SyncPanel::setRowsPerBeat(unsigned rows) {
  // Clamped to 1 to 64: 0 becomes 1 and 100 becomes 64.
  rowsPerBeat = rows < 1 ? 1 : rows > 64 ? 64 : rows;
  rowsButton->setText(rowsText(rowsPerBeat));
  if (sync)
    sync->setRowsPerBeat(rowsPerBeat);
  // Keys made on the grid then sit on whole rows.
  if (Timeline* timeline = editor.getTimeline()) {
    // Counts without a branch here leave the grid step alone, so going from 8 to 16 keeps EIGHTH.
    if (rowsPerBeat == 1)
      timeline->setGridStep(GridStep::BEAT);
    else if (rowsPerBeat == 2)
      timeline->setGridStep(GridStep::HALF);
    else if (rowsPerBeat == 4)
      timeline->setGridStep(GridStep::QUARTER);
    else if (rowsPerBeat == 8)
      timeline->setGridStep(GridStep::EIGHTH);
  }
  showState();
}

bool SyncPanel::follow(const std::string& host, std::uint16_t newPort) {
  // Comes before the host is checked, so a refused host also ends the listening or following under
  // way.
  stop();
  std::string checked;
  std::uint16_t unused = 0;
  if (!kesh::parseHostPort(host, checked, unused) || checked.empty())
    return false;
  address = host;
  port = newPort;
  follower = std::make_unique<show::PlayerSync>(editor.getPlayer(), host, newPort, rowsPerBeat);
  listenButton->setText("Stop Following");
  showState();
  return true;
}

void SyncPanel::step() {
  // showState is what drops an expired note, so it must run here even with neither server nor
  // follower.
  if (!note.empty())
    showState();
  if (follower) {
    follower->step();
    showState();
  }
  if (!sync)
    return;
  sync->step();
  showState();
}

void SyncPanel::showState() {
  if (!note.empty() && std::chrono::steady_clock::now() >= noteEnd)
    note.clear();
  if (!note.empty())
    stateLabel->setText(note);
  else if (sync)
    stateLabel->setText(sync->describe());
  else if (follower)
    stateLabel->setText(std::string(follower->isConnected() ? "Sync: following the editor at "
                                                            : "Sync: looking for the editor at ") +
                        address + ":" + std::to_string(port));
  else
    stateLabel->setText("Sync: off");
}

void SyncPanel::onListen(UI::Button&) {
  if (sync || follower)
    stop();
  else
    (void)start(address, port);
}

void SyncPanel::onRows(UI::Button&) {
  // Doubles up to 16 and then wraps to 1; a count of 12 set from code goes to 24, then to 1.
  setRowsPerBeat(rowsPerBeat >= 16 ? 1 : rowsPerBeat * 2);
}

void SyncPanel::onExport(UI::Button&) {
  const std::string base = baseEntry->getText().empty() ? std::string("sync") : baseEntry->getText();
  // Without a server the tracks come straight from the show, at the panel's own rows per beat. A
  // negative count means failure.
  const long count = sync ? sync->exportTracks(base) : RemoteSync::exportTracks(editor.getShow(), rowsPerBeat, base);
  note = count >= 0 ? "Exported " + std::to_string(count) + " tracks to " + base + "_*.track"
                    : "Export failed: see the status line";
  noteEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  showState();
}

}  // namespace tovel::editor
