// The window's three result grids as Qt models: each grid is a QStandardItemModel whose header
// row is the model's horizontal header and whose data rows hold the cells the core computed, in
// the core's colours (the text colour of the cells, Qt::ForegroundRole):
//  - the problem list (flexFeedback): Location, Table Name, Error, Action Taken; each row keeps
//    its detail text (kDetailRole) for txtIssues;
//  - the course list (flexFolders): Subject, Location and an untitled column for the row's button;
//  - the system files (flexSystemFiles): File, Registered, File Size.
#pragma once

#include <QStandardItemModel>
#include <vector>

#include "courses/catalogue.h"
#include "diagnosis/check_installation.h"
#include "environment/probe.h"

namespace veldiag::gui {

// The row's detail text (Location CR LF CR LF Table Name CR LF CR LF Error), on column 0.
inline constexpr int kDetailRole = Qt::UserRole + 1;

QStandardItemModel* makeProblemGrid(QObject* parent);
QStandardItemModel* makeCourseGrid(QObject* parent);
QStandardItemModel* makeSystemFileGrid(QObject* parent);

// Replaces the rows by the report's shown rows; true when a row flags the Databases tab (a
// critical problem left unrepaired).
bool fillProblemGrid(QStandardItemModel& grid, const diagnosis::CheckReport& report);
void fillCourseGrid(QStandardItemModel& grid, const std::vector<courses::CourseListRow>& rows);
void fillSystemFileGrid(QStandardItemModel& grid,
                        const std::vector<environment::SystemFileRow>& rows);

// Cuts the grid back to its header row.
void clearGrid(QStandardItemModel& grid);

}  // namespace veldiag::gui
