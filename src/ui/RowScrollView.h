#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace tolvane {

// A borderless, vertically scrolling column of rows on the list background.
// Rows go into rowLayout() above its closing stretch, so that a short list
// keeps its rows at the top.
class RowScrollView : public QScrollArea {
public:
    // The name of the column of rows, which screen readers learn is a list.
    static constexpr const char* kTableName = "rows";

    explicit RowScrollView(QWidget* parent = nullptr);

    QWidget* table() const { return table_; }
    // What screen readers call the list.
    void setListName(const QString& name);
    QVBoxLayout* rowLayout() const { return rowLayout_; }

private:
    QWidget* table_;
    QVBoxLayout* rowLayout_;
};

} // namespace tolvane
