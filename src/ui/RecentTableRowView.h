#pragma once

#include <QWidget>

#include <functional>

namespace tolvane {

class RecentTableCellView;

// The background of one row of the recent list: lit while the pointer is
// over it, never selected. Holds the row's cell, inset from its sides.
class RecentTableRowView : public QWidget {
public:
    static constexpr int kCellInset = 8;

    // Takes the cell.
    explicit RecentTableRowView(RecentTableCellView* cell, QWidget* parent = nullptr);

    RecentTableCellView* cell() const { return cell_; }
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    std::function<void(RecentTableRowView*)> onDoubleClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    RecentTableCellView* cell_;
    bool highlighted_ = false;
};

} // namespace tolvane
