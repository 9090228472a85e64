// Renders the popover into PNG files: the welcome, the list with open, unsure
// and copy rows, a hovered row, a row whose share does not answer, the
// libraries waiting to become free under the list, the detached window and the
// options menu, on real library packages held by the editor's stand-in. Used by
// scripts/screenshots.
#include "probe/LibraryBundle.h"
#include "recents/LibraryFreeNotifier.h"
#include "support/LibraryFixture.h"
#include "support/SimulatedShare.h"
#include "support/StandinProcess.h"
#include "ui/ArrowWindow.h"
#include "ui/DarkFusionStyle.h"
#include "ui/FirstLaunchController.h"
#include "ui/ImageButton.h"
#include "ui/MenuViewController.h"
#include "ui/MenuWindow.h"
#include "ui/Palette.h"
#include "ui/RecentTableCellView.h"
#include "ui/RecentTableRowView.h"
#include "ui/StatusItem.h"
#include "ui/FixedStatusItem.h"
#include "ui/UiSession.h"

#include <QApplication>
#include <QCursor>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include <cstdio>
#include <filesystem>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {


constexpr int kMargin = 12;
const QColor kDesktop(0x50, 0x58, 0x66);

// The windows as they stand on the screen, on a plain desktop.
bool save(const std::vector<QWidget*>& windows, const fs::path& file)
{
    QCoreApplication::processEvents();
    QRect area;
    for (QWidget* window : windows)
        if (window->isVisible())
            area |= window->geometry();
    area.adjust(-kMargin, -kMargin, kMargin, kMargin);
    QPixmap canvas(area.size());
    canvas.fill(kDesktop);
    QPainter painter(&canvas);
    for (QWidget* window : windows) {
        if (!window->isVisible())
            continue;
        const QPixmap picture = window->grab();
        // A masked window shows only its shape.
        if (!window->mask().isEmpty())
            painter.setClipRegion(window->mask().translated(window->pos() - area.topLeft()));
        painter.drawPixmap(window->pos() - area.topLeft(), picture);
        painter.setClipping(false);
    }
    painter.end();
    const bool saved = canvas.save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
    return saved;
}

void settle(int seconds = 1)
{
    DialogSession::runUntil([] { return false; }, seconds);
}

// The tooltip on the screen, if one is shown.
QWidget* shownToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits("QTipLabel"))
            return widget;
    return nullptr;
}

// The list with a row whose share stopped answering, its tooltip shown.
bool saveNotAnswering(MenuWindow& window, const fs::path& projects,
                      ObservableArray<std::shared_ptr<ObservedLibrary>>& mainList, const fs::path& file)
{
    const fs::path served = projects.parent_path() / "served";
    const fs::path mountPoint = projects.parent_path() / "Edit Share";
    auto wedding = LibraryFixture::typical(served / "Wedding.fcpbundle");
    auto interview = LibraryFixture::typical(projects / "Interview.fcpbundle");
    fs::create_directories(mountPoint);
    std::string whyNot;
    auto share = SimulatedShare::mount(served, mountPoint, {}, whyNot);
    if (!share) {
        std::printf("skipped %s: %s\n", file.c_str(), whyNot.c_str());
        return true;
    }
    StandinProcess editor;
    editor.hold(mountPoint / "Wedding.fcpbundle", {.user = "jane", .host = "edit-bay-3"});
    ObservableArray<std::shared_ptr<ObservedLibrary>> libraries;
    auto onShare = ObservedLibrary::create(mountPoint / "Wedding.fcpbundle");
    libraries.append(onShare);
    libraries.append(ObservedLibrary::create(interview.path()));
    auto* list = new MenuViewController(libraries);
    window.setContentView(list);
    window.closeDetachableWindow();
    window.showDetachableWindow();
    settle();

    share->hang();
    onShare->checkStatus();
    settle(int(QuerySlot::kNotAnsweringAfter) + 1);
    RecentTableCellView* cell = list->rows()[0]->cell();
    const QPoint at = cell->mapToGlobal(QPoint(cell->width() / 3, cell->height() - 4));
    QToolTip::showText(at, cell->toolTip(), cell);
    settle();
    std::vector<QWidget*> windows{&window, window.arrowWindow()};
    if (QWidget* tip = shownToolTip())
        windows.push_back(tip);
    const bool saved = save(windows, file);
    QToolTip::hideText();
    // The share answers before the editor lets go of the library on it.
    share->answer();
    settle();
    // The list of this picture goes before its entries do.
    window.setContentView(new MenuViewController(mainList));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    QApplication application(argc, argv);
    DarkFusionStyle::apply();
    QCursor::setPos(0, 799);
    UiSession session;
    const fs::path projects = fs::temp_directory_path() / "tolvane-popover-screenshots" / "Projects";
    fs::remove_all(projects.parent_path());
    bool ok = true;

    // A tray icon at the right end of a top panel, as trayer places it.
    FixedStatusItem icon(QRect(1000, 1, 22, 22));
    MenuWindow window(&icon);
    window.setBackgroundColor(Palette::windowBackground());
    ObservableArray<std::shared_ptr<ObservedLibrary>> libraries;
    LibraryFreeNotifier notifier;

    window.setContentView(new FirstLaunchController([&] { return new MenuViewController(libraries); }));
    window.showDetachableWindow();
    settle();
    ok = save({&window, window.arrowWindow()}, out / "popover-welcome.png") && ok;

    // Before any library: the list says so and offers to open one.
    ObservableArray<std::shared_ptr<ObservedLibrary>> none;
    window.setContentView(new MenuViewController(none));
    window.closeDetachableWindow();
    window.showDetachableWindow();
    settle();
    ok = save({&window, window.arrowWindow()}, out / "popover-empty.png") && ok;

    StandinProcess editor;
    auto wedding = LibraryFixture::typical(projects / "Wedding.fcpbundle");
    editor.hold(wedding.path(), {.user = "jane", .host = "edit-bay-3"});
    StandinProcess crashed;
    auto documentary = LibraryFixture::typical(projects / "Documentary.fcpbundle");
    crashed.hold(documentary.path(), {.user = "marc", .host = "mac-studio"});
    crashed.crash();
    auto copy = LibraryFixture::typical(projects / "Copies" / "Wedding (Temporary Copy).fcpbundle");
    LibraryBundle::addTLVNMarkerWithPath(copy.path());
    auto longName = LibraryFixture::typical(projects / "Commercials" / "Spring Campaign 2026" /
                                            "Client Review – Second Cut With Music and Colour Grade.fcpbundle");
    auto trailer = LibraryFixture::typical(projects / "Trailer.fcpbundle");
    for (const auto& library : {wedding.path(), documentary.path(), copy.path(), longName.path(), trailer.path()})
        libraries.append(ObservedLibrary::create(library));

    window.setContentView(new MenuViewController(libraries));
    window.closeDetachableWindow();
    window.showDetachableWindow();
    settle();
    ok = save({&window, window.arrowWindow()}, out / "popover-list.png") && ok;

    auto* list = dynamic_cast<MenuViewController*>(window.contentView());
    list->rows()[3]->setHighlighted(true);
    ok = save({&window, window.arrowWindow()}, out / "popover-hovered.png") && ok;
    list->rows()[3]->setHighlighted(false);

    // A row reached by the keyboard, with its menu open.
    RecentTableRowView* menuRow = list->rows()[1];
    menuRow->setFocus(Qt::TabFocusReason);
    menuRow->cell()->showContextMenu(menuRow->mapToGlobal(QPoint(RecentTableRowView::kCellInset, menuRow->height() / 2)));
    settle();
    if (QWidget* menu = QApplication::activePopupWidget()) {
        ok = save({&window, window.arrowWindow(), menu}, out / "popover-row-menu.png") && ok;
        menu->close();
    } else {
        std::fprintf(stderr, "no row menu\n");
        ok = false;
    }
    menuRow->clearFocus();

    ok = saveNotAnswering(window, projects, libraries, out / "popover-not-answering.png") && ok;
    window.closeDetachableWindow();
    window.showDetachableWindow();
    settle();

    window.optionsMenu().toolbarButton()->click();
    settle();
    ok = save({&window, window.arrowWindow(), window.optionsMenu().menu()}, out / "popover-options.png") && ok;
    window.optionsMenu().menu()->hide();

    // Waiting for the held and the uncertain library to become free.
    window.setContentView(new MenuViewController(libraries, notifier));
    notifier.watch(wedding.path());
    notifier.watch(documentary.path());
    window.closeDetachableWindow();
    window.showDetachableWindow();
    settle();
    ok = save({&window, window.arrowWindow()}, out / "popover-waiting.png") && ok;
    notifier.stop(wedding.path());
    notifier.stop(documentary.path());

    // Torn off: its own close button, no arrow.
    window.closeDetachableWindow();
    window.showDetachableWindow();
    window.move(window.pos() + QPoint(-300, 200));
    window.attachWindowIfRequired();
    settle();
    ok = save({&window, window.arrowWindow()}, out / "popover-detached.png") && ok;

    window.close();
    return ok ? 0 : 1;
}
