#include "gui/grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>

namespace veldiag::gui {

namespace {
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
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QString text;
  for (const QModelIndex& row : rows) {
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
    header.resizeSection(c, header.sectionSize(c) + kColumnSpacePx);
  }
}

}  // namespace veldiag::gui
