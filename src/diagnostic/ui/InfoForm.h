#pragma once

#include <QPixmap>
#include <array>
#include <functional>

#include "diagnostic/DiagnosticSession.h"
#include "document/ui/CustomMDIChild.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace rr {

class TTerminal;

// The diagnostic window of one terminal: each axis's position, error
// value, state and home switch, the inputs and outputs as lamps, the
// outputs' buttons and the CCD reading, refreshed by a poll every 600 ms.
// The dialogue itself is the core's diagnostic session.
class TInfoForm : public TCustomMDIChild {
  Q_OBJECT

 public:
  static constexpr int kTag = 0;
  static constexpr int kSlots = TInfoObject::kMaxEntries;

  explicit TInfoForm(TDocumentServices services, QWidget* parent = nullptr);
  ~TInfoForm() override;

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "Diagnostic"; }

  // Binds the window to `terminal`. A controller that has no usable
  // description has been told so by the session; the window then goes,
  // later, from the event loop.
  TDiagnosticSession::TBindResult Bind(TTerminal* terminal);
  // The timer's tick: one status poll unless an operation runs.
  void Poll();
  // The output button `index` (from 0).
  void OutputClicked(int index);

  // Called once when the window closes or goes: the terminal forgets it.
  void SetUnbound(std::function<void()> unbound) { unbound_ = std::move(unbound); }

  const TDiagnosticSession& Session() const { return session_; }
  QTimer* Timer() const { return timer_; }
  QLabel* AxisPosLabel(int n) const { return axisPos_[static_cast<std::size_t>(n)]; }
  QLabel* AxisStateLabel(int n) const { return axisSta_[static_cast<std::size_t>(n)]; }
  QLabel* InputLamp(int n) const { return inValue_[static_cast<std::size_t>(n)]; }
  QLabel* OutputLamp(int n) const { return outValue_[static_cast<std::size_t>(n)]; }
  QPushButton* OutputButton(int n) const { return btOut_[static_cast<std::size_t>(n)]; }
  QLabel* CcdLabel() const { return lCCD_; }
  QLabel* LivenessLabel() const { return liveness_; }
  // Whether a lamp shows "on".
  static bool LampOn(const QLabel* lamp);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowSlots();
  void ShowValues();
  void FitToContent();
  void ShowLiveness();
  void SetLamp(QLabel* lamp, const QPixmap& on, const QPixmap& off, bool isOn);
  void Unbind();

  TDiagnosticSession session_;
  std::function<void()> unbound_;
  QTimer* timer_;
  QLabel* liveness_;
  std::array<QLabel*, kSlots> axisName_{};
  std::array<QLabel*, kSlots> axisPos_{};
  std::array<QLabel*, kSlots> axisErr_{};
  std::array<QLabel*, kSlots> axisSta_{};
  std::array<QLabel*, kSlots> axisHomeSw_{};
  std::array<QLabel*, kSlots> inName_{};
  std::array<QLabel*, kSlots> inValue_{};
  std::array<QPushButton*, kSlots> btOut_{};
  std::array<QLabel*, kSlots> outValue_{};
  std::array<QWidget*, 5> axisTitles_{};
  QLabel* lCCDLabel_;
  QLabel* lCCD_;
  QPixmap defOn_, defOff_, yelOn_, yelOff_, redOn_, redOff_;
};

}  // namespace rr
