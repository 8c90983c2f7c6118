/*
 * Builds the diagnostic window's widgets once, for all kSlots places of each kind, hidden, and
 * shows only what the bound terminal's description names. Bind hands the terminal to the
 * diagnostic session, ShowSlots sets names, captions and dark lamps, and the timer starts; each
 * tick, Poll asks the session for a status and ShowValues copies the TInfoObject fields into
 * labels and lamps. A lamp is a pixmap label whose on/off state sits in a dynamic property, so an
 * output button can flip its lamp before the next poll confirms it.
 */
#include "diagnostic/ui/InfoForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "terminal/Terminal.h"

namespace rr {

namespace {

// Lamps are square pixmaps of this many pixels, with the circle drawn inset inside.
constexpr int kLampSize = 14;
// Name of the dynamic property on each lamp label, so LampOn can read the state back without
// comparing pixmaps.
constexpr const char* kLampProperty = "lampOn";

// A round lamp: the colour when lit, a dark grey ring when not.
QPixmap Lamp(const QColor& colour, bool lit) {
  QPixmap pixmap(kLampSize, kLampSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::darkGray, 1));
  // An unlit lamp is the same colour at a quarter of its value: darker(400) turns the green 0xd0
  // into 0x34.
  painter.setBrush(lit ? colour : colour.darker(400));
  // Inset by 1.5 so the antialiased 1-pixel pen, centred on the edge, stays inside the 14-pixel
  // pixmap; the circle spans 11 pixels.
  painter.drawEllipse(QRectF(1.5, 1.5, kLampSize - 3, kLampSize - 3));
  return pixmap;
}

QLabel* TitleLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

// The six lamp pixmaps are drawn once and shared by every place: green for home switches, yellow
// for inputs, red for outputs.
TInfoForm::TInfoForm(TDocumentServices services, QWidget* parent)
    : TCustomMDIChild(std::move(services), parent),
      defOn_(Lamp(QColor(0x00, 0xd0, 0x00), true)),
      defOff_(Lamp(QColor(0x00, 0xd0, 0x00), false)),
      yelOn_(Lamp(QColor(0xff, 0xe0, 0x00), true)),
      yelOff_(Lamp(QColor(0xff, 0xe0, 0x00), false)),
      redOn_(Lamp(QColor(0xff, 0x20, 0x20), true)),
      redOff_(Lamp(QColor(0xff, 0x20, 0x20), false)) {
  setObjectName(QStringLiteral("InfoForm"));
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("Panel2"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);

  liveness_ = new QLabel(content);
  liveness_->setObjectName(QStringLiteral("lLiveness"));
  liveness_->setStyleSheet(QStringLiteral("color: #a00000;"));
  column->addWidget(liveness_);

  auto* axes = new QGridLayout;
  axes->setHorizontalSpacing(14);
  const QString titles[] = {QStringLiteral("Axis"), QStringLiteral("Position"),
                            QStringLiteral("Error"), QStringLiteral("Status"),
                            QStringLiteral("Home Sw")};
  for (int c = 0; c < 5; ++c) {
    axisTitles_[static_cast<std::size_t>(c)] = TitleLabel(titles[c], content);
    axes->addWidget(axisTitles_[static_cast<std::size_t>(c)], 0, c);
  }
  // Object names count from 1: place 0 gets "AxisName1" and place 7 gets "AxisName8".
  auto name = [](QWidget* w, const char* base, int n) {
    w->setObjectName(QString::fromLatin1(base) + QString::number(n + 1));
  };
  for (int n = 0; n < kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    axisName_[i] = new QLabel(content);
    axisPos_[i] = new QLabel(content);
    axisErr_[i] = new QLabel(content);
    axisSta_[i] = new QLabel(content);
    axisHomeSw_[i] = new QLabel(content);
    name(axisName_[i], "AxisName", n);
    name(axisPos_[i], "AxisPos", n);
    name(axisErr_[i], "AxisErr", n);
    name(axisSta_[i], "AxisSta", n);
    name(axisHomeSw_[i], "AxisHomeSw", n);
    // Right-aligned, with a minimum width, so the digits of positions and error values line up.
    for (QLabel* value : {axisPos_[i], axisErr_[i]}) {
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      value->setMinimumWidth(70);
    }
    axes->addWidget(axisName_[i], n + 1, 0);
    axes->addWidget(axisPos_[i], n + 1, 1);
    axes->addWidget(axisErr_[i], n + 1, 2);
    axes->addWidget(axisSta_[i], n + 1, 3);
    axes->addWidget(axisHomeSw_[i], n + 1, 4, Qt::AlignHCenter);
  }
  column->addLayout(axes);

  auto* io = new QGridLayout;
  io->setHorizontalSpacing(10);
  io->addWidget(TitleLabel(QStringLiteral("Inputs"), content), 0, 0, 1, 2);
  io->addWidget(TitleLabel(QStringLiteral("Outputs"), content), 0, 2, 1, 2);
  for (int n = 0; n < kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    inValue_[i] = new QLabel(content);
    inName_[i] = new QLabel(content);
    outValue_[i] = new QLabel(content);
    btOut_[i] = new QPushButton(content);
    btOut_[i]->setAutoDefault(false);
    name(inValue_[i], "InValue", n);
    name(inName_[i], "InName", n);
    name(outValue_[i], "InOutValue", n);
    name(btOut_[i], "btOut", n);
    io->addWidget(inValue_[i], n + 1, 0);
    io->addWidget(inName_[i], n + 1, 1);
    io->addWidget(outValue_[i], n + 1, 2);
    io->addWidget(btOut_[i], n + 1, 3);
    connect(btOut_[i], &QPushButton::clicked, this, [this, n] { OutputClicked(n); });
  }
  io->setColumnStretch(1, 1);
  column->addLayout(io);

  auto* ccd = new QHBoxLayout;
  lCCDLabel_ = new QLabel(QStringLiteral("CCD sensor"), content);
  lCCDLabel_->setObjectName(QStringLiteral("lCCDLabel"));
  lCCD_ = new QLabel(QStringLiteral("none"), content);
  lCCD_->setObjectName(QStringLiteral("lCCD"));
  ccd->addWidget(lCCDLabel_);
  ccd->addWidget(lCCD_, 1);
  column->addLayout(ccd);
  column->addStretch(1);
  SetContent(content);

  // Everything is hidden until bound.
  for (QWidget* title : axisTitles_) title->hide();
  for (int n = 0; n < kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    for (QWidget* w : std::initializer_list<QWidget*>{axisName_[i], axisPos_[i], axisErr_[i],
                                                      axisSta_[i], axisHomeSw_[i], inName_[i],
                                                      inValue_[i], btOut_[i], outValue_[i]}) {
      w->hide();
    }
  }
  lCCDLabel_->hide();
  lCCD_->hide();
  liveness_->hide();

  // The timer is created stopped, and only a successful Bind starts it, so Poll does not run
  // before a description exists.
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(TDiagnosticSession::kPollIntervalMs);
  connect(timer_, &QTimer::timeout, this, &TInfoForm::Poll);
}

// Covers a window destroyed without a close event; after closeEvent the callback has already been
// taken, so it does not run twice.
TInfoForm::~TInfoForm() { Unbind(); }

TDiagnosticSession::TBindResult TInfoForm::Bind(TTerminal* terminal) {
  // The window carries the terminal's name.
  if (terminal != nullptr) TCustomMDIChild::LoadFromStream(terminal->TerminalName, {});
  const TDiagnosticSession::TBindResult result = session_.Bind(terminal);
  if (result != TDiagnosticSession::TBindResult::Bound) {
    // Unsupported: the session has told the user. Not bound: there was no
    // online terminal. This may run inside the call that created the
    // window: it goes once the event loop has it back.
    timer_->stop();
    Unbind();
    // Inside an MDI area the frame owns this widget, so the frame is hidden and deleted, taking
    // this form with it; deleteLater waits for the event loop, so the caller still gets its
    // result.
    QWidget* window =
        qobject_cast<QMdiSubWindow*>(parentWidget()) != nullptr ? parentWidget() : this;
    window->hide();
    window->deleteLater();
    return result;
  }
  terminal->DiagnosticWindowOpen = true;
  // Places are shown before FitToContent measures the layout, and the timer starts last.
  ShowSlots();
  ShowLiveness();
  FitToContent();
  timer_->start();
  return result;
}

void TInfoForm::ShowSlots() {
  const TInfoObject* info = session_.Info();
  if (info == nullptr) return;
  const bool anyAxis = !info->Axes.empty();
  for (QWidget* title : axisTitles_) title->setVisible(anyAxis);
  for (int n = 0; n < kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    // Places past the description's counts are hidden: two axes show rows 0 and 1 and hide rows 2
    // to 7.
    const bool axis = i < info->Axes.size();
    for (QWidget* w : std::initializer_list<QWidget*>{axisName_[i], axisPos_[i], axisErr_[i],
                                                      axisSta_[i], axisHomeSw_[i]}) {
      w->setVisible(axis);
    }
    if (axis) {
      axisName_[i]->setText(QString::fromStdString(info->Axes[i].Name));
      SetLamp(axisHomeSw_[i], defOn_, defOff_, false);
    }
    const bool input = i < info->Inputs.size();
    inName_[i]->setVisible(input);
    inValue_[i]->setVisible(input);
    if (input) {
      inName_[i]->setText(QString::fromStdString(info->Inputs[i].Name));
      SetLamp(inValue_[i], yelOn_, yelOff_, false);
    }
    const bool output = i < info->Outputs.size();
    btOut_[i]->setVisible(output);
    outValue_[i]->setVisible(output);
    if (output) {
      btOut_[i]->setText(QString::fromStdString(info->Outputs[i].Caption));
      SetLamp(outValue_[i], redOn_, redOff_, false);
    }
  }
  // The CCD row follows the description's flag; its text stays "none" until a status supplies
  // CcdText.
  lCCDLabel_->setVisible(info->HasCcd);
  lCCD_->setVisible(info->HasCcd);
}

void TInfoForm::FitToContent() {
  // The window takes the size of the places the robot has.
  if (layout() != nullptr) layout()->activate();
  QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (frame != nullptr) {
    // The layout was activated above so sizeHint counts the places just shown; expandedTo never
    // shrinks the window: at 600×420 with a hint of 500×600 it becomes 600×600.
    frame->resize(frame->sizeHint().expandedTo(frame->size()));
  } else {
    resize(sizeHint().expandedTo(size()));
  }
}

void TInfoForm::ShowValues() {
  const TInfoObject* info = session_.Info();
  if (info == nullptr) return;
  // Both bounds keep the index inside the fixed arrays, whatever the vectors hold.
  for (std::size_t i = 0; i < info->Axes.size() && i < kSlots; ++i) {
    const TInfoAxis& axis = info->Axes[i];
    axisPos_[i]->setText(QString::fromStdString(axis.Position));
    axisErr_[i]->setText(QString::fromStdString(axis.ErrorValue));
    axisSta_[i]->setText(QString::fromStdString(axis.State));
    // States are compared with "ON" exactly; any other text, including the empty one before the
    // first status, gives a dark lamp.
    SetLamp(axisHomeSw_[i], defOn_, defOff_, axis.HomeSwitch == "ON");
  }
  for (std::size_t i = 0; i < info->Inputs.size() && i < kSlots; ++i) {
    SetLamp(inValue_[i], yelOn_, yelOff_, info->Inputs[i].State == "ON");
  }
  for (std::size_t i = 0; i < info->Outputs.size() && i < kSlots; ++i) {
    SetLamp(outValue_[i], redOn_, redOff_, info->Outputs[i].State == "ON");
  }
  lCCD_->setText(QString::fromStdString(info->CcdText));
}

void TInfoForm::ShowLiveness() {
  const std::string text = session_.LivenessText();
  liveness_->setText(QString::fromStdString(text));
  // Hidden while the session has nothing to report.
  liveness_->setVisible(!text.empty());
}

void TInfoForm::Poll() {
  if (session_.Info() == nullptr) return;
  // Values are redrawn only when the session reports a new status, but the liveness text is
  // refreshed on every tick.
  if (session_.Poll()) ShowValues();
  ShowLiveness();
}

void TInfoForm::OutputClicked(int index) {
  QPushButton* button = btOut_[static_cast<std::size_t>(index)];
  // The button stays disabled while ToggleOutput runs and is enabled again whatever the outcome.
  button->setEnabled(false);
  if (session_.ToggleOutput(index)) {
    // The lamp turns at once; the next poll shows the real state.
    QLabel* lamp = outValue_[static_cast<std::size_t>(index)];
    // The lamp flips from what it shows now, not from the last status: a dark lamp turns lit. A
    // refused toggle leaves it as it was.
    SetLamp(lamp, redOn_, redOff_, !LampOn(lamp));
  }
  button->setEnabled(true);
}

void TInfoForm::SetLamp(QLabel* lamp, const QPixmap& on, const QPixmap& off, bool isOn) {
  lamp->setPixmap(isOn ? on : off);
  // The property mirrors the pixmap; a label that was never set reads as off.
  lamp->setProperty(kLampProperty, isOn);
}

bool TInfoForm::LampOn(const QLabel* lamp) { return lamp->property(kLampProperty).toBool(); }

void TInfoForm::closeEvent(QCloseEvent* event) {
  TCustomMDIChild::closeEvent(event);
  // When the base class refused the close, the user kept the window, and the timer and binding
  // stay as they were.
  if (!event->isAccepted()) return;
  timer_->stop();
  Unbind();
}

void TInfoForm::Unbind() {
  if (TTerminal* terminal = session_.Terminal()) terminal->DiagnosticWindowOpen = false;
  if (unbound_) {
    // The callback is moved out and the member emptied before it runs, so a reentrant or later
    // Unbind finds nothing to call; a moved-from std::function is not guaranteed empty, hence the
    // explicit reset.
    auto unbound = std::move(unbound_);
    unbound_ = nullptr;
    unbound();
  }
}

}  // namespace rr
