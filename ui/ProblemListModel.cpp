/*
 * Presents a vector of test problems to Qt's views as a flat, read-only table. setProblems
 * replaces the whole content at once, and the views then ask for counts, headers and cells, which
 * are worked out from the stored problems on each request.
 */
#include "ui/ProblemListModel.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>
#include <climits>

namespace brevaro {

// The reset brackets the change, so that views drop their old indexes and selection instead of
// using rows that may be gone.
void ProblemListModel::setProblems(std::vector<TestProblem> problems)
{
    beginResetModel();
    m_problems = std::move(problems);
    endResetModel();
}

int ProblemListModel::rowCount(const QModelIndex &parent) const
{
    // Table cells have no children, hence 0 under a valid parent. The count is capped because Qt
    // numbers rows with int.
    return parent.isValid() ? 0 : int(std::min<size_t>(m_problems.size(), INT_MAX));
}

int ProblemListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProblemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TestProblem &p = problem(index.row());
    const bool error = p.kind == TestProblem::Kind::Error;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case KindColumn:
            return problemKindText(p.kind);
        case TestColumn:
            // A number that is not positive gives an empty cell instead of a misleading 0; the
            // line column does the same.
            return p.test > 0 ? QVariant(p.test) : QVariant();
        case LineColumn:
            return p.line > 0 ? QVariant(p.line) : QVariant();
        case TextColumn:
            return p.text;
        }
        return {};
    case Qt::ToolTipRole:
        // The tooltip repeats the description, which may be cut off in a narrow column.
        return index.column() == TextColumn ? QVariant(p.text) : QVariant();
    case Qt::DecorationRole:
        if (index.column() != KindColumn)
            return {};
        return QApplication::style()->standardIcon(error ? QStyle::SP_MessageBoxCritical
                                                         : QStyle::SP_MessageBoxWarning);
    case Qt::TextAlignmentRole:
        return index.column() == TestColumn || index.column() == LineColumn
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    default:
        return {};
    }
}

QVariant ProblemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers get no text from here.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case KindColumn:
        return QStringLiteral("Вид");
    case TestColumn:
        return QStringLiteral("Тест");
    case LineColumn:
        return QStringLiteral("Строка");
    case TextColumn:
        return QStringLiteral("Описание");
    }
    return {};
}

} // namespace brevaro
