/*
 * Builds the window's three result grids as read-only QStandardItemModels and refills them from
 * the core's rows, one table row per core row, with each cell's text colour taken from the row.
 * Each fill first cuts the model back to no data rows, so a fill replaces rather than appends.
 */
#include "gui/result_grids.h"

#include <QBrush>
#include <QList>
#include <QStandardItem>

#include "diagnosis/problem_row.h"
#include "gui/colours.h"

namespace veldiag::gui {

namespace {

QStandardItemModel* makeGrid(QObject* parent, const QStringList& headers) {
  auto* grid = new QStandardItemModel(0, int(headers.size()), parent);
  grid->setHorizontalHeaderLabels(headers);
  return grid;
}

// The default QColor is invalid, so a cell given no colour keeps the view's own text colour.
QStandardItem* cell(const std::string& text, const QColor& colour = QColor()) {
  auto* item = new QStandardItem(QString::fromStdString(text));
  item->setEditable(false);
  if (colour.isValid()) item->setForeground(QBrush(colour));
  return item;
}

QColor rgbColour(const diagnosis::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

}  // namespace

QStandardItemModel* makeProblemGrid(QObject* parent) {
  QStringList headers;
  for (const char* h : diagnosis::kProblemHeaders) headers << QString::fromUtf8(h);
  return makeGrid(parent, headers);
}

QStandardItemModel* makeCourseGrid(QObject* parent) {
  QStringList headers;
  // A string_view need not end in a null, so its size is passed along with its data.
  for (std::string_view h : courses::kCourseListHeaders) {
    headers << QString::fromUtf8(h.data(), qsizetype(h.size()));
  }
  return makeGrid(parent, headers);
}

QStandardItemModel* makeSystemFileGrid(QObject* parent) {
  return makeGrid(parent, {"File", "Registered", "File Size"});
}

// Removes only the data rows; the columns and header labels stay.
void clearGrid(QStandardItemModel& grid) { grid.setRowCount(0); }

bool fillProblemGrid(QStandardItemModel& grid, const diagnosis::CheckReport& report) {
  clearGrid(grid);
  bool flagsTab = false;
  for (const diagnosis::ShownRow& shown : diagnosis::ShownRows(report)) {
    const diagnosis::ProblemRow& row = shown.row;
    const QColor colour = rgbColour(row.Colour);
    QList<QStandardItem*> cells{cell(row.Location, colour), cell(row.TableName, colour),
                                cell(row.Error, colour), cell(row.ActionTaken, colour)};
    // Only the first cell carries the detail text.
    cells[0]->setData(QString::fromStdString(diagnosis::RowDetailText(row)), kDetailRole);
    grid.appendRow(cells);
    // True if any one row flags the Databases tab, not just the last.
    flagsTab = flagsTab || row.FlagsDatabasesTab;
  }
  return flagsTab;
}

void fillCourseGrid(QStandardItemModel& grid, const std::vector<courses::CourseListRow>& rows) {
  clearGrid(grid);
  for (const courses::CourseListRow& row : rows) {
    // The third cell stays empty; the column is left for the row's button.
    grid.appendRow({cell(row.subject), cell(row.location), cell("")});
  }
}

void fillSystemFileGrid(QStandardItemModel& grid,
                        const std::vector<environment::SystemFileRow>& rows) {
  clearGrid(grid);
  for (const environment::SystemFileRow& row : rows) {
    grid.appendRow({cell(row.name), cell(row.registered.text, toQColor(row.registered.colour)),
                    cell(row.sizeText(), toQColor(row.sizeColour))});
  }
}

}  // namespace veldiag::gui
