// The window's grids as Qt views: whole rows selected, Ctrl+C (the platform's copy key) puts the
// selected rows on the clipboard as tab-separated text (one line per row, in row order), and
// AutoSizeGridColumns fits every column to its contents and header plus 8 pixels after a fill.
#pragma once

#include <QString>
#include <QTableView>

namespace veldiag::gui {

class GridView : public QTableView {
  Q_OBJECT

 public:
  explicit GridView(QWidget* parent = nullptr);

  // The selected rows as tab-separated lines ending in "\n"; "" when none is selected.
  QString selectedRowsText() const;
  // Puts selectedRowsText() on the clipboard (nothing when no row is selected).
  void copySelectedRows();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Each column as wide as its widest cell or its header, plus 8 pixels.
void autoSizeGridColumns(QTableView& grid);
// When the columns are wider together than the grid shows, the widest one gives up the excess
// (down to its header's width; its texts are then cut short with "..."), so that the last column
// (a row's action, its Find Target button) is seen without scrolling. autoSizeGridColumns ends
// with it.
void fitGridColumnsToView(QTableView& grid);

}  // namespace veldiag::gui
