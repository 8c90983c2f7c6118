#pragma once

#include <array>
#include <functional>
#include <memory>

#include "document/ui/CustomMDIChild.h"
#include "jogging/Jogging.h"
#include "jogging/Joystick.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSocketNotifier;
class QTimer;

namespace rr {

class TTerminal;

// The jogging window of one terminal: eleven rows of relative motions,
// each with its step, its keys and the joystick axis that drives it. The
// rules (steps, commands, keys, the stick's dead zone, whether a command
// may go now) are the core's; the window shows them and forwards keys,
// stick events and ticks.
class TJoggingForm : public TCustomMDIChild {
  Q_OBJECT

 public:
  static constexpr int kTag = 0;

  explicit TJoggingForm(TDocumentServices services, QWidget* parent = nullptr);
  ~TJoggingForm() override;

  int Tag() const override { return kTag; }
  std::string KindTag() const override { return "Jogging"; }

  void BindTerminal(TTerminal& terminal);
  // Called once when the window closes or goes: the terminal forgets it.
  void SetUnbound(std::function<void()> unbound) { unbound_ = std::move(unbound); }

  // Throws EReadError for a damaged settings file; nothing changes then.
  void LoadFromStream(const std::string& fileName, std::string_view bytes) override;
  void WriteDesktopState(TByteWriter& out) const override;
  void ReadDesktopState(TByteReader& in) override;

  // The buttons.
  void LoadClick();
  void JogClick();
  // The Joystick box was clicked: the stick's centre is taken, and a
  // ticked box opens the stick.
  void JoystickClick();
  // Uses `fd` as the stick (a pipe in tests) instead of the device.
  void AttachJoystick(int fd, const std::string& path);
  // The 100 ms tick.
  void Tick();

  TJogging& Jogging() { return jogging_; }
  const TJogging& Jogging() const { return jogging_; }
  const TJoystick& Joystick() const { return joystick_; }
  QPushButton* JogButton() const { return bJog_; }
  QPushButton* LoadButton() const { return btLoad_; }
  QPushButton* SaveButton() const { return btSave_; }
  QCheckBox* JoystickBox() const { return setJoystick_; }
  QSlider* StepBar(int row) const { return Row(row).Bar; }
  QLineEdit* MaxStepEdit(int row) const { return Row(row).Max; }
  QLabel* StepLabel(int row) const { return Row(row).Step; }
  QLineEdit* PlusKeyEdit(int row) const { return Row(row).PlusKey; }
  QLineEdit* MinusKeyEdit(int row) const { return Row(row).MinusKey; }
  QRadioButton* UpDownButton(int row) const { return Row(row).UD; }
  QRadioButton* LeftRightButton(int row) const { return Row(row).LR; }
  QRadioButton* NoneButton(int row) const { return Row(row).None; }
  QTimer* Timer() const { return timer_; }

 protected:
  void WriteContent(TByteWriter& out) const override;
  QString SaveDialogFilter() const override { return QString::fromLatin1(kJoggingFileFilter); }
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The window's name from the settings' file name.
  void TakeSettingsName();
  struct TRowWidgets {
    QSlider* Bar = nullptr;
    QLineEdit* Max = nullptr;
    QLabel* Step = nullptr;
    QLineEdit* MinusKey = nullptr;
    QLineEdit* PlusKey = nullptr;
    QRadioButton* UD = nullptr;
    QRadioButton* LR = nullptr;
    QRadioButton* None = nullptr;
  };
  // Rows 1 to 11.
  const TRowWidgets& Row(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
  void ShowSettings();
  void ShowSteps();
  void ShowStickRows();
  void OpenJoystick();
  void DropJoystick(bool deferred = false);
  void Unbind();

  TJogging jogging_;
  TJoystick joystick_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> unbound_;
  std::array<TRowWidgets, kJogRowCount> rows_{};
  QPushButton* btLoad_;
  QPushButton* btSave_;
  QPushButton* bJog_;
  QCheckBox* setJoystick_;
  QTimer* timer_;
  bool showing_ = false;  // the controls are being set from the settings
};

}  // namespace rr
