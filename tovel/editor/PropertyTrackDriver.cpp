#include <tovel/editor/PropertyTrackDriver.h>

#include <tovel/GL/Context.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Layout.h>
#include <tovel/UI/NumberField.h>
#include <tovel/UI/Popup.h>
#include <tovel/UI/Renderer.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tovel::editor {

namespace {

// The most a gain or an offset can be, and the bounds a field offers
// where the property keeps no range of its own (a point, a colour): wide
// enough for any camera move, short enough to read in the field.
constexpr double kWidestNumber = 1e6;
constexpr double kWidestBound = 1000.0;

// A child keeps the extent it has when added.
template <typename W>
W* add(UI::Layout& layout, W* widget) {
  layout.addChild(*widget);
  return widget;
}

}  // namespace

DriverPanel::DriverPanel(show::Property& property, show::History& history) : property(property), history(history) {
  setVisible(false);
  const float em = getEm();
  column = new UI::Layout(UI::VERTICAL, false);
  column->setBorderSize(3.f);
  addChild(*column);
  add(*column, new UI::Label("Follows"));
  input = add(*column, new UI::Popup());
  for (unsigned i = 0; i < show::DRIVER_INPUT_COUNT; i++)
    input->addItem(show::getDriverInputLabel(show::DriverInput(i)));
  // Two numbers side by side under one label; a row places its first
  // child at its right end.
  auto pair = [&](const char* label, UI::NumberField* left, UI::NumberField* right) {
    add(*column, new UI::Label(label));
    auto* row = new UI::Layout(UI::HORIZONTAL, false);
    row->setBorderSize(0.f);
    row->setSize(kesh::Vector2(row->getArea().size.x, left->getArea().size.y));
    add(*column, row);
    add(*row, right);
    row->setChildSize(*right, 0.f);
    add(*row, new UI::Widget())->setSize(kesh::Vector2(3.f, 1.f));
    add(*row, left);
    row->setChildSize(*left, 0.f);
    row->update();
  };
  gain = new UI::NumberField(1.0, 0.1, 3);
  offset = new UI::NumberField(0.0, 0.1, 3);
  gain->setRange(-kWidestNumber, kWidestNumber);
  offset->setRange(-kWidestNumber, kWidestNumber);
  pair("Gain, Offset", gain, offset);
  minimum = new UI::NumberField(0.0, 0.1, 3);
  maximum = new UI::NumberField(0.0, 0.1, 3);
  double low = -kWidestBound, high = kWidestBound;
  if (auto* floats = dynamic_cast<const show::FloatProperty*>(&property)) {
    low = floats->getMinimum();
    high = floats->getMaximum();
  }
  for (UI::NumberField* bound : {minimum, maximum})
    bound->setRange(low, high);
  minimum->setValue(low);
  maximum->setValue(high);
  pair("Minimum, Maximum", minimum, maximum);
  close = add(*column, new UI::Button("Close"));

  float height = column->getBorderSize();
  for (UI::Widget* child : column->getChildren())
    height += child->getArea().size.y + column->getBorderSize();
  setSize(kesh::Vector2(std::floor(18.f * em), std::ceil(height)));
  column->setSize(getArea().size);

  input->getItemSelectedSignal().connect(this, &DriverPanel::onInput);
  for (UI::NumberField* field : {gain, offset, minimum, maximum})
    field->getValueChangedSignal().connect(this, &DriverPanel::onNumber);
  close->getPushedSignal().connect(this, &DriverPanel::onClose);
  showDriver(property.getDriver());
}

DriverPanel::~DriverPanel() = default;

void DriverPanel::draw() const {
  // An undo may have changed the driver since: the widgets follow before
  // they are drawn (setting them sends no signal).
  if (!(property.getDriver() == shown))
    const_cast<DriverPanel*>(this)->showDriver(property.getDriver());
  UI::Renderer* ui = UI::Renderer::get();
  if (!ui || !ui->pushClipArea(getGlobalArea()))
    return;
  ui->drawFrame(getGlobalArea(), getState());
  Widget::draw();
  ui->popClipArea();
}

void DriverPanel::display(const kesh::Vector2& corner) {
  showDriver(property.getDriver());
  kesh::Vector2 at(corner.x, corner.y - getArea().size.y);
  if (GL::Context* context = GL::Context::get()) {
    at.x = std::min(at.x, float(context->getWidth()) - getArea().size.x);
    at.y = std::min(at.y, float(context->getHeight()) - getArea().size.y);
  }
  setPosition(kesh::Vector2(std::max(at.x, 0.f), std::max(at.y, 0.f)));
  setVisible(true);
  bringToFront();
}

void DriverPanel::showDriver(const show::PropertyDriver& driver) {
  shown = driver;
  input->setSelection(unsigned(driver.input));
  if (!driver.isSet())
    return;
  gain->setValue(driver.gain);
  offset->setValue(driver.offset);
  minimum->setValue(driver.hasMinimum() ? double(driver.minimum) : minimum->getMinimum());
  maximum->setValue(driver.hasMaximum() ? double(driver.maximum) : maximum->getMaximum());
}

show::PropertyDriver DriverPanel::read() const {
  show::PropertyDriver driver;
  driver.input = show::DriverInput(std::min(input->getSelection(), show::DRIVER_INPUT_COUNT - 1));
  driver.gain = float(gain->getValue());
  driver.offset = float(offset->getValue());
  // At the end of the field's range: no bound beyond the property's own.
  if (minimum->getValue() > minimum->getMinimum())
    driver.minimum = float(minimum->getValue());
  if (maximum->getValue() < maximum->getMaximum())
    driver.maximum = float(maximum->getValue());
  if (driver.minimum > driver.maximum)
    driver.maximum = driver.minimum;
  return driver;
}

void DriverPanel::perform() {
  const show::PropertyDriver driver = read();
  if (driver == property.getDriver())
    return;
  history.perform(std::make_unique<show::edit::SetPropertyDriver>(property, driver));
  showDriver(property.getDriver());
}

void DriverPanel::onInput(UI::Popup&, unsigned) {
  perform();
}

void DriverPanel::onNumber(UI::NumberField&) {
  // Numbers alone set no driver: they wait for an input.
  if (input->getSelection() != unsigned(show::DriverInput::NONE))
    perform();
}

void DriverPanel::onClose(UI::Button&) {
  setVisible(false);
}

}  // namespace tovel::editor
