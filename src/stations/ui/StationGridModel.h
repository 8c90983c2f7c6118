#pragma once

#include <QAbstractTableModel>
#include <functional>

namespace rr {

class TStationGrid;

// The stations table's text as a Qt model. The grid's row 0 is the
// horizontal header and its column 0 (the fixed copy of the name) the
// vertical one; view cell (r, c) is grid cell (c + 1, r + 1). Headers show
// each "@" as a line break.
class TStationGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TStationGridModel(TStationGrid& grid, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The grid changed behind the model's back: tells the views, as cheaply
  // as the change allows.
  void GridChanged();
  // Runs after the user changed a cell.
  void SetEditedHandler(std::function<void(int gridCol, int gridRow)> handler) {
    edited_ = std::move(handler);
  }

 private:
  TStationGrid& grid_;
  int rows_ = 0;  // what the views were last told
  int cols_ = 0;
  std::function<void(int, int)> edited_;
};

}  // namespace rr
