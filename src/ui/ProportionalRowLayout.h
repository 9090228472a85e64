#pragma once

#include <QLayout>

#include <vector>

namespace tolvane {

// Widgets side by side whose widths keep fixed ratios, each at least as wide
// as it needs: the row is as wide as its most demanding item asks, scaled by
// the ratios. Heights follow the widest need of any item at its width.
class ProportionalRowLayout : public QLayout {
public:
    explicit ProportionalRowLayout(QWidget* parent = nullptr) : QLayout(parent) {}
    ~ProportionalRowLayout() override;

    void addWidget(QWidget* widget, double ratio);
    double ratioAt(int index) const { return items_.at(std::size_t(index)).ratio; }

    // The widths of items with these ratios sharing `width` less the gaps.
    static std::vector<int> widthsFor(const std::vector<double>& ratios, int width, int spacing);
    // The narrowest row in which every item gets at least its width.
    static int widthNeeded(const std::vector<double>& ratios, const std::vector<int>& needs, int spacing);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        double ratio;
    };
    std::vector<double> ratios() const;
    int heightAt(int width) const;

    std::vector<Entry> items_;
};

} // namespace tolvane
