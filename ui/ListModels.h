#pragma once

#include "conversion/RowList.h"
#include "conversion/TestText.h"

#include <QAbstractListModel>
#include <vector>

namespace brevaro {

// The lines of a loaded test file. Only the file's text and where each line starts are kept;
// a line is decoded when a view asks for it, so a file of millions of lines loads quickly.
class TextLineModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Where each line of the text starts, then where the text ends; may run on any thread.
    static std::vector<qsizetype> lineStarts(const TestText &text);
    void setText(TestText text);
    // starts: lineStarts() of the text.
    void setText(TestText text, std::vector<qsizetype> starts);
    void clear();
    const TestText &text() const { return m_text; }
    qsizetype lineCount() const { return m_lineCount; }
    QString line(qsizetype i) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    TestText m_text;
    // Line i spans m_starts[i] up to m_starts[i + 1], its line end included.
    std::vector<qsizetype> m_starts;
    qsizetype m_lineCount = 0;
};

// The converted rows.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(RowList rows);
    void clear();
    const RowList &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    RowList m_rows;
};

} // namespace brevaro
