/*
 * Builds the script window (the editor with a panel of buttons, run options and a timing list
 * beside it) and connects it to a TScriptRunner that does the running. A run is synchronous:
 * RunClick calls the runner's Run, which dispatches window events itself until the run ends, so
 * Step, Stop and a close request arrive while Run is still on the stack. The runner reports back
 * through its three callbacks, and the form updates the buttons, the editor and the list from the
 * runner's getters. Two flags carry work over to the next state change: building the list once a
 * run has begun, and telling the user why a close was refused once the run is over.
 */
#include "script/ui/ScriptForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/Host.h"
#include "common/ui/Bytes.h"

namespace rr {

namespace {

// Column indices of the timing list, in the order of the header labels set in the constructor.
enum TColumn { kCommandColumn, kTimeColumn, kAvgTimeColumn };

// The timing list's colours: yellow on dark teal.
const QColor kListBackground(0x40, 0x80, 0x80);
const QColor kListText(Qt::yellow);

}  // namespace

// The lookup lambda reads services_ only when it is called, during a run, so FindTerminal may be
// null and then no name resolves.
TScriptForm::TScriptForm(TDocumentServices services, TScriptServices scriptServices,
                         QWidget* parent)
    : TTextEdit(std::move(services), parent),
      services_(std::move(scriptServices)),
      runner_([this](const std::string& name) -> TTerminal* {
        return services_.FindTerminal ? services_.FindTerminal(name) : nullptr;
      }) {
  setObjectName(QStringLiteral("ScriptForm"));
  setWindowTitle(QStringLiteral("ScriptForm"));

  // The editor shares its place with the panel on its right.
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("ScriptBody"));
  // replaceWidget hands back the layout item that held the editor; deleting it frees only that
  // item, and the editor itself is re-added to bodyRow below.
  delete layout()->replaceWidget(Memo(), body);
  auto* bodyRow = new QHBoxLayout(body);
  bodyRow->setContentsMargins(0, 0, 0, 0);
  bodyRow->setSpacing(0);
  bodyRow->addWidget(Memo(), 1);

  auto* panel = new QWidget(body);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(6);

  auto* buttons = new QHBoxLayout;
  btStart_ = new QPushButton(QStringLiteral("Run"), panel);
  btStart_->setObjectName(QStringLiteral("btStart"));
  btPause_ = new QPushButton(QStringLiteral("Step"), panel);
  btPause_->setObjectName(QStringLiteral("btPause"));
  btStop_ = new QPushButton(QStringLiteral("Stop"), panel);
  btStop_->setObjectName(QStringLiteral("btStop"));
  for (QPushButton* button : {btStart_, btPause_, btStop_}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  column->addLayout(buttons);

  chbLoop_ = new QCheckBox(QStringLiteral("Loop"), panel);
  chbLoop_->setObjectName(QStringLiteral("chbLoop"));
  chbLoop_->setChecked(true);
  column->addWidget(chbLoop_);

  rgSynchro_ = new QGroupBox(QStringLiteral("Synchro Mode"), panel);
  rgSynchro_->setObjectName(QStringLiteral("rgSynchro"));
  auto* modes = new QVBoxLayout(rgSynchro_);
  rbPolling_ = new QRadioButton(QStringLiteral("INF0 - Polling STA"), rgSynchro_);
  rbNotification_ = new QRadioButton(QStringLiteral("INF1 - Notification"), rgSynchro_);
  rbNotification_->setChecked(true);
  modes->addWidget(rbPolling_);
  modes->addWidget(rbNotification_);
  column->addWidget(rgSynchro_);

  auto* maskRow = new QHBoxLayout;
  auto* maskLabel = new QLabel(QStringLiteral("Mask"), panel);
  // The edit starts from the runner's own default, so the field and the runner agree before the
  // first Run.
  eMask_ = new QLineEdit(QString::fromLatin1(TScriptRunner::kDefaultMask), panel);
  eMask_->setObjectName(QStringLiteral("eMask"));
  maskLabel->setBuddy(eMask_);
  maskRow->addWidget(maskLabel);
  maskRow->addWidget(eMask_, 1);
  column->addLayout(maskRow);

  listView_ = new QTreeWidget(panel);
  listView_->setObjectName(QStringLiteral("ListView1"));
  listView_->setColumnCount(3);
  listView_->setHeaderLabels(
      {QStringLiteral("Command"), QStringLiteral("Time"), QStringLiteral("Avg Time")});
  listView_->headerItem()->setTextAlignment(kTimeColumn, Qt::AlignRight | Qt::AlignVCenter);
  listView_->headerItem()->setTextAlignment(kAvgTimeColumn, Qt::AlignRight | Qt::AlignVCenter);
  // The times keep their width; the commands get the rest, so that a
  // line and the total's cycle count can be read.
  listView_->setColumnWidth(kCommandColumn, 100);
  listView_->setColumnWidth(kTimeColumn, 70);
  listView_->setColumnWidth(kAvgTimeColumn, 70);
  listView_->header()->setStretchLastSection(false);
  listView_->header()->setMinimumSectionSize(40);
  listView_->header()->setSectionResizeMode(kCommandColumn, QHeaderView::Stretch);
  listView_->header()->setSectionResizeMode(kTimeColumn, QHeaderView::Fixed);
  listView_->header()->setSectionResizeMode(kAvgTimeColumn, QHeaderView::Fixed);
  listView_->setRootIsDecorated(false);
  listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView_->setSelectionMode(QAbstractItemView::SingleSelection);
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setAllColumnsShowFocus(true);
  QPalette palette = listView_->palette();
  palette.setColor(QPalette::Base, kListBackground);
  palette.setColor(QPalette::Text, kListText);
  listView_->setPalette(palette);
  listView_->setMinimumWidth(160 + 70 + 70 + 24);
  column->addWidget(listView_, 1);
  bodyRow->addWidget(panel);

  connect(btStart_, &QPushButton::clicked, this, &TScriptForm::RunClick);
  connect(btPause_, &QPushButton::clicked, this, &TScriptForm::StepClick);
  connect(btStop_, &QPushButton::clicked, this, &TScriptForm::StopClick);
  // The runner reads the loop box at the end of each cycle and the mode at
  // each move command: a change counts from then on.
  connect(chbLoop_, &QCheckBox::toggled, this, [this](bool on) { runner_.Loop = on; });
  // Only the polling button is watched: the two buttons share a group and are exclusive, so its
  // toggled signal fires in both directions of a switch.
  connect(rbPolling_, &QRadioButton::toggled, this, [this](bool polling) {
    runner_.SynchroMode = polling ? TSynchroMode::Polling : TSynchroMode::Notification;
  });
  // The controls were checked before these connections existed and so sent no signal; the runner
  // is set here to match them.
  runner_.Loop = true;
  runner_.SynchroMode = TSynchroMode::Notification;

  runner_.OnStateChanged = [this] { StateChanged(); };
  runner_.OnRowStarted = [this](int row) { RowStarted(row); };
  runner_.OnRowTimed = [this](int row) { ShowRow(row); };
  // The runner is idle at this point: Run is enabled, Step and Stop are disabled, and the editor
  // can be used.
  StateChanged();
  resize(860, 460);
}

// The runner member outlives this body, so its callbacks are cleared first to keep them from
// reaching this form while it is being torn down.
TScriptForm::~TScriptForm() {
  runner_.OnStateChanged = nullptr;
  runner_.OnRowStarted = nullptr;
  runner_.OnRowTimed = nullptr;
}

// The mask is read on every press, including one made in the middle of a run: Run converts the
// mask before checking whether a run is in progress, so a new mask counts for the polls that
// follow.
void TScriptForm::RunClick() {
  runner_.Mask = ToBytes(eMask_->text());
  if (runner_.Running()) {
    runner_.Run(nullptr, {});
    return;
  }
  TTerminal* terminal = services_.PickTerminal ? services_.PickTerminal() : nullptr;
  if (terminal == nullptr) return;
  // Run calls the state callback once its rows exist, and StateChanged builds the list at that
  // point. The flag is cleared afterwards because Run may return without starting, for example on
  // an offline terminal.
  listPending_ = true;
  runner_.Run(terminal, Lines());
  listPending_ = false;
}

void TScriptForm::StepClick() { runner_.Step(); }

void TScriptForm::StopClick() { runner_.Stop(); }

void TScriptForm::StateChanged() {
  const bool running = runner_.Running();
  if (running && listPending_) {
    listPending_ = false;
    RebuildTimingList();
    listView_->setFocus();
  }
  // While stepping, Run stays enabled, so that pressing it returns the run to continuous running.
  btStart_->setEnabled(!running || !runner_.Continuous());
  btPause_->setEnabled(running);
  btStop_->setEnabled(running);
  Memo()->setEnabled(!running);
  // Shown only after the run has ended, for a close that was refused during it.
  if (!running && stopMessagePending_) {
    stopMessagePending_ = false;
    Host().MessageBox("Stop the running script: " + ToBytes(windowTitle()), TMsgIcon::None, mbOK);
  }
}

// Makes one item per runner row, the total row included, and lets ShowRow fill in the text.
void TScriptForm::RebuildTimingList() {
  listView_->clear();
  const std::vector<TTimingRow>& rows = runner_.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* item = new QTreeWidgetItem(listView_);
    item->setTextAlignment(kTimeColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(kAvgTimeColumn, Qt::AlignRight | Qt::AlignVCenter);
    ShowRow(static_cast<int>(i));
  }
}

// Marks the row of the line about to be sent and scrolls it into view.
void TScriptForm::RowStarted(int row) {
  QTreeWidgetItem* item = listView_->topLevelItem(row);
  if (item == nullptr) return;
  listView_->setCurrentItem(item);
  listView_->scrollToItem(item);
}

void TScriptForm::ShowRow(int row) {
  const std::vector<TTimingRow>& rows = runner_.Rows();
  QTreeWidgetItem* item = listView_->topLevelItem(row);
  // No item exists before the list is built, so a row reported earlier is skipped; the range check
  // protects the index into the runner's rows.
  if (item == nullptr || row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  const TTimingRow& timing = rows[static_cast<std::size_t>(row)];
  item->setText(kCommandColumn, FromBytes(timing.Caption));
  item->setText(kTimeColumn, QString::number(timing.Time));
  item->setText(kAvgTimeColumn, QString::number(timing.AvgTime));
}

bool TScriptForm::CloseQuery() {
  if (runner_.Running()) {
    // The run is below on the stack, in the middle of its command. The
    // message waits until the run is over: a box shown here would hold the
    // stop back while the robot moves, and its time would count as the
    // command's.
    stopMessagePending_ = true;
    // Stop only marks the run and signals the controller. Processing events lets the button states
    // update while the run below finishes its command.
    StopClick();
    Host().ProcessEvents();
    return false;
  }
  return TTextEdit::CloseQuery();
}

}  // namespace rr
