/*
 * Provides a read-only QTableView that selects whole rows and copies them as tab-separated text.
 * Two free functions fit the columns: the first widens each column to its contents and then calls
 * the second, which shrinks only the widest column so the columns fit the visible width. A caller
 * that widens a column itself can call the fitting step alone afterwards.
 */
#include "gui/grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollBar>
#include <algorithm>

namespace veldiag::gui {

namespace {
// The extra width added to each column beyond its measured contents.
constexpr int kColumnSpacePx = 8;
}

GridView::GridView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  setWordWrap(false);
}

QString GridView::selectedRowsText() const {
  if (!model() || !selectionModel()) return QString();
  QModelIndexList rows = selectionModel()->selectedRows();
  // selectedRows gives no particular row order, so the rows are sorted to put the lines in row
  // order.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QString text;
  for (const QModelIndex& row : rows) {
    // Every model column is copied, whether shown or not.
    for (int c = 0; c < model()->columnCount(); ++c) {
      if (c > 0) text += '\t';
      text += model()->index(row.row(), c).data(Qt::DisplayRole).toString();
    }
    text += '\n';
  }
  return text;
}

void GridView::copySelectedRows() {
  QString text = selectedRowsText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void GridView::keyPressEvent(QKeyEvent* event) {
  // QKeySequence::Copy matches the platform's copy key. The event is accepted and returned, so the
  // base view never handles it.
  if (event->matches(QKeySequence::Copy)) {
    copySelectedRows();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void autoSizeGridColumns(QTableView& grid) {
  if (!grid.model()) return;
  QHeaderView& header = *grid.horizontalHeader();
  for (int c = 0; c < grid.model()->columnCount(); ++c) {
    // The widest cell or the header, whichever is wider.
    grid.resizeColumnToContents(c);
    // resizeColumnToContents fits the column exactly, then the spacing is added on top.
    header.resizeSection(c, header.sectionSize(c) + kColumnSpacePx);
  }
  fitGridColumnsToView(grid);
}

void fitGridColumnsToView(QTableView& grid) {
  if (!grid.model() || grid.model()->columnCount() == 0) return;
  QHeaderView& header = *grid.horizontalHeader();
  // The room the grid shows, less a vertical scroll bar when the rows need one.
  int room = grid.viewport()->width();
  // The bar may still be hidden before layout catches up. If the rows' height (row count times
  // default row height) exceeds the viewport, for example 20 × 30 = 600 > 400, the bar will
  // appear, so its width is taken off the room.
  if (grid.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
      grid.verticalScrollBar()->isHidden() &&
      grid.model()->rowCount() * grid.verticalHeader()->defaultSectionSize() >
          grid.viewport()->height()) {
    room -= grid.verticalScrollBar()->sizeHint().width();
  }
  int total = 0;
  int widest = 0;
  for (int c = 0; c < grid.model()->columnCount(); ++c) {
    total += header.sectionSize(c);
    if (header.sectionSize(c) > header.sectionSize(widest)) widest = c;
  }
  // Nothing changes when the columns already fit, or when the view has no width yet.
  if (room <= 0 || total <= room) return;
  const int floor = header.sectionSizeHint(widest);
  // Worked example: with room 500 and columns 200 + 150 + 250 = 600, the 250 column shrinks by 100
  // to 150. If its header hint is 180, it stops at 180 and 20 pixels still overflow.
  header.resizeSection(widest, std::max(floor, header.sectionSize(widest) - (total - room)));
}

}  // namespace veldiag::gui
