/*
 * Lays out items in a row whose widths keep fixed ratios. Each item is kept with its ratio in
 * items_. widthsFor splits an inner width by those ratios, and widthNeeded inverts that split to
 * find the narrowest row that meets every item's need. sizeHint, minimumSize, heightForWidth and
 * setGeometry all go through these two static functions, so the hinted width and the final
 * geometry split the same way.
 */
#include "ui/ProportionalRowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tolvane {

ProportionalRowLayout::~ProportionalRowLayout()
{
    // The layout owns its items. takeAt removes an entry without deleting it, which hands the item
    // to the caller.
    for (auto& entry : items_)
        delete entry.item;
}

void ProportionalRowLayout::addWidget(QWidget* widget, double ratio)
{
    // addChildWidget puts the widget under the layout's parent widget, and invalidate makes Qt
    // recompute the geometry with the new item.
    addChildWidget(widget);
    items_.push_back({new QWidgetItem(widget), ratio});
    invalidate();
}

void ProportionalRowLayout::addItem(QLayoutItem* item)
{
    // An item added through QLayout's generic path gets ratio 1.0.
    items_.push_back({item, 1.0});
}

QLayoutItem* ProportionalRowLayout::itemAt(int index) const
{
    // Out of range gives nullptr, which Qt takes as the end of the items.
    return index >= 0 && index < count() ? items_[std::size_t(index)].item : nullptr;
}

QLayoutItem* ProportionalRowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    auto* item = items_[std::size_t(index)].item;
    items_.erase(items_.begin() + index);
    return item;
}

std::vector<double> ProportionalRowLayout::ratios() const
{
    std::vector<double> result;
    for (const auto& entry : items_)
        result.push_back(entry.ratio);
    return result;
}

std::vector<int> ProportionalRowLayout::widthsFor(const std::vector<double>& ratios, int width, int spacing)
{
    std::vector<int> widths;
    if (ratios.empty())
        return widths;
    // The gaps come off first, and the share is never negative. Example: ratios {1,2,1}, width
    // 410, spacing 10 give shared 390 and total 4; lround(97.5) gives 98, then 195, and the last
    // gets 390 - 293 = 97.
    const int shared = std::max(0, width - spacing * int(ratios.size() - 1));
    const double total = std::accumulate(ratios.begin(), ratios.end(), 0.0);
    int given = 0;
    for (std::size_t i = 0; i + 1 < ratios.size(); ++i) {
        widths.push_back(int(std::lround(shared * ratios[i] / total)));
        given += widths.back();
    }
    // The last takes what rounding left, so the row fills its width exactly.
    widths.push_back(shared - given);
    return widths;
}

int ProportionalRowLayout::widthNeeded(const std::vector<double>& ratios, const std::vector<int>& needs, int spacing)
{
    double unit = 0;
    for (std::size_t i = 0; i < ratios.size(); ++i)
        unit = std::max(unit, needs[i] / ratios[i]);
    const double total = std::accumulate(ratios.begin(), ratios.end(), 0.0);
    // max(size, 1) - 1 leaves an empty list with no gaps and no negative count, so it needs 0.
    return int(std::ceil(unit * total)) + spacing * int(std::max<std::size_t>(ratios.size(), 1) - 1);
}

QSize ProportionalRowLayout::sizeHint() const
{
    std::vector<int> needs;
    for (const auto& entry : items_)
        needs.push_back(entry.item->sizeHint().width());
    // The width is measured inside the margins, as heightAt expects, and the margins are added
    // afterwards.
    const int width = widthNeeded(ratios(), needs, spacing());
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), heightAt(width) + margins.top() + margins.bottom()};
}

QSize ProportionalRowLayout::minimumSize() const
{
    std::vector<int> needs;
    for (const auto& entry : items_)
        needs.push_back(entry.item->minimumSize().width());
    const int width = widthNeeded(ratios(), needs, spacing());
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), heightAt(width) + margins.top() + margins.bottom()};
}

bool ProportionalRowLayout::hasHeightForWidth() const
{
    return std::any_of(items_.begin(), items_.end(), [](const Entry& entry) { return entry.item->hasHeightForWidth(); });
}

int ProportionalRowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // The margins come off before the width is shared and go back onto the height.
    return heightAt(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

int ProportionalRowLayout::heightAt(int width) const
{
    const auto widths = widthsFor(ratios(), width, spacing());
    int height = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto* item = items_[i].item;
        // A hidden item adds no height, but setGeometry still gives it its share of the width.
        if (item->isEmpty())
            continue;
        height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(widths[i]) : item->sizeHint().height());
    }
    return height;
}

void ProportionalRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const auto widths = widthsFor(ratios(), inner.width(), spacing());
    int x = inner.left();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Every item gets the full inner height, and x moves on by its width plus one gap.
        items_[i].item->setGeometry(QRect(x, inner.top(), widths[i], inner.height()));
        x += widths[i] + spacing();
    }
}

} // namespace tolvane
