#pragma once

#include <QWidget>

#include <functional>

namespace tolvane {

class RecentTableCellView;

// The background of one row of the recent list: lit while the pointer is
// over it, never selected. Holds the row's cell, inset from its sides. Tab
// reaches it: Up and Down move to the rows around it, Return opens its
// library, Shift+Return opens it with options, and the Menu key or
// Shift+F10 shows its context menu.
class RecentTableRowView : public QWidget {
public:
    static constexpr int kCellInset = 8;

    // Takes the cell.
    explicit RecentTableRowView(RecentTableCellView* cell, QWidget* parent = nullptr);

    RecentTableCellView* cell() const { return cell_; }
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    std::function<void(RecentTableRowView*)> onDoubleClick;
    // Up (-1) or Down (+1) from this row.
    std::function<void(RecentTableRowView*, int step)> onMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RecentTableCellView* cell_;
    bool highlighted_ = false;
};

} // namespace tolvane
