/*
 * Declares the table model that keeps its own copy of the problems and offers them both to views,
 * through the model's functions, and to code that needs the whole TestProblem behind a row.
 */
#pragma once

#include "check/TestCheck.h"

#include <QAbstractTableModel>
#include <vector>

namespace brevaro {

// The problems of a check or a run as a table: kind, test, line, text.
class ProblemListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The values are the column positions, so ColumnCount has to stay last.
    enum Column
    {
        KindColumn,
        TestColumn,
        LineColumn,
        TextColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setProblems(std::vector<TestProblem> problems);
    const std::vector<TestProblem> &problems() const { return m_problems; }
    // The row is not checked; it must be from 0 to below problems().size().
    const TestProblem &problem(int row) const { return m_problems[size_t(row)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<TestProblem> m_problems;
};

} // namespace brevaro
