// Renders every look of the library dialog, and the window that waits for a
// share, into PNG files, on real library packages held by the editor's
// stand-in. Used by scripts/screenshots.
#include "platform/HostName.h"
#include "platform/UserAccount.h"
#include "support/LibraryFixture.h"
#include "support/StandinProcess.h"
#include "ui/DarkFusionStyle.h"
#include "ui/HighlightingView.h"
#include "ui/LibraryWindow.h"
#include "ui/WaitingWindowController.h"
#include "ui/DialogSession.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLayout>
#include <QEnterEvent>
#include <QProgressBar>
#include <QWidget>

#include <ctime>
#include <cstdio>
#include <filesystem>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

bool saveAsItIs(QWidget* window, const fs::path& file)
{
    window->layout()->activate();
    window->adjustSize();
    const bool saved = window->grab().save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
    return saved;
}

bool save(QWidget* window, const fs::path& file)
{
    QCoreApplication::processEvents();
    window->adjustSize();
    QCoreApplication::processEvents();
    const bool saved = window->grab().save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
    return saved;
}

QWidget* windowOf(LibraryViewController* view)
{
    return view ? view->window() : nullptr;
}

void hover(QWidget* area)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(area, &event);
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
    // The pointer rests outside the dialogs, so no area shows the hover look by chance.
    QCursor::setPos(0, 0);
    DialogSession session;
    // A fixed place, so that the paths the pictures show are the same on every run.
    const fs::path projects = fs::temp_directory_path() / "tolvane-screenshots" / "Projects";
    fs::remove_all(projects.parent_path());
    bool ok = true;
    auto shoot = [&](const std::shared_ptr<LibraryDocument>& document, const char* name) {
        auto* window = windowOf(DialogSession::viewOf(document));
        if (!window) {
            std::fprintf(stderr, "no dialog for %s\n", name);
            ok = false;
            return;
        }
        DialogSession::runUntil([] { return false; }, 0);
        ok = save(window, out / name) && ok;
    };

    StandinProcess holder;
    auto wedding = LibraryFixture::typical(projects / "Wedding.fcpbundle");
    holder.hold(wedding.path(), {.user = "jane", .host = "edit-bay-3"});
    auto open = session.open(wedding.path());
    shoot(open, "open.png");
    auto* view = DialogSession::viewOf(open);
    hover(view->openCopyView());
    shoot(open, "open-hovered.png");
    // Reached by Tab: the link wears the focus ring (focus comes into a window that is active).
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(view->openCopyView(), &left);
    view->window()->activateWindow();
    DialogSession::runUntil([&] { return view->window()->isActiveWindow(); }, 2);
    // The link is first in the Tab order, so it may hold the window's focus already, without the ring.
    view->cancelView()->setFocus(Qt::OtherFocusReason);
    view->notifyWhenFreeLink()->setFocus(Qt::TabFocusReason);
    shoot(open, "open-link-keyboard.png");
    view->notifyWhenFreeLink()->clearFocus();
    // Taken at once: this small copy would be over before the next turn of the loop.
    view->copyAction();
    view->progressIndicatorView()->setValue(40);
    ok = saveAsItIs(windowOf(view), out / "copying.png") && ok;
    open->close();

    // The window that stands in for the dialog while a share does not answer.
    auto unread = std::make_shared<LibraryDocument>();
    unread->leafName = "Wedding";
    auto waiting = WaitingWindowController::makeWindow(unread);
    waiting->showWindow();
    DialogSession::runUntil([] { return false; }, 0);
    ok = save(waiting->window(), out / "waiting.png") && ok;
    waiting->closeWindow();

    StandinProcess crashed;
    auto documentary = LibraryFixture::typical(projects / "Documentary.fcpbundle");
    crashed.hold(documentary.path(), {.user = "marc", .host = "mac-studio"});
    crashed.crash();
    StandinProcess::dateOwnerFiles(documentary.path(), std::time(nullptr) - 3 * 24 * 3600);
    auto unsure = session.open(documentary.path());
    shoot(unsure, "unsure.png");
    hover(DialogSession::viewOf(unsure)->openOriginalView());
    shoot(unsure, "unsure-hovered.png");
    // Reached by Tab: the area that has the keyboard focus wears the ring.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(DialogSession::viewOf(unsure)->openOriginalView(), &leave);
    DialogSession::viewOf(unsure)->openCopyView()->setFocus(Qt::TabFocusReason);
    shoot(unsure, "unsure-keyboard.png");
    unsure->close();

    // Held by this account: on another machine, and by the editor right here.
    StandinProcess elsewhereHolder;
    auto interviews = LibraryFixture::typical(projects / "Interviews.fcpbundle");
    elsewhereHolder.hold(interviews.path(), {.user = UserAccount::name(), .host = "edit-2"});
    auto elsewhere = session.open(interviews.path());
    shoot(elsewhere, "you-elsewhere.png");
    elsewhere->close();

    StandinProcess hereHolder;
    auto promo = LibraryFixture::typical(projects / "Promo.fcpbundle");
    hereHolder.hold(promo.path(), {.user = UserAccount::name(), .host = HostName::current()});
    auto here = session.open(promo.path());
    shoot(here, "this-machine.png");
    hover(DialogSession::viewOf(here)->openCopyView());
    shoot(here, "this-machine-hovered.png");
    here->close();

    session.altKeyDown = true;
    auto ad = LibraryFixture::typical(projects / "Commercials" / "Spring Campaign 2026" / "Client Review.fcpbundle");
    auto alt = session.open(ad.path());
    shoot(alt, "alt.png");
    alt->close();
    session.altKeyDown = false;

    StandinProcess bigHolder;
    auto feature = LibraryFixture::typical(projects / "Feature.fcpbundle");
    fs::resize_file(feature.addFile("Original Media/A001.mov", 1).path() / "Original Media/A001.mov",
                    std::uintmax_t(3) << 30);
    bigHolder.hold(feature.path(), {.user = "jane", .host = "edit-bay-3"});
    auto big = session.open(feature.path());
    DialogSession::runUntil([&] { return DialogSession::viewOf(big)->isBig(); }, 30);
    shoot(big, "big.png");
    big->close();

    // A folder for copies that cannot be made: the copy fails at once.
    StandinProcess failHolder;
    auto trailer = LibraryFixture::typical(projects / "Trailer.fcpbundle");
    failHolder.hold(trailer.path(), {.user = "jane", .host = "edit-bay-3"});
    { std::FILE* file = std::fopen((projects / "blocker").c_str(), "w"); std::fclose(file); }
    session.chooseDestination("custom", (projects / "blocker" / "copies").string());
    auto failing = session.open(trailer.path());
    DialogSession::viewOf(failing)->copyAction();
    DialogSession::runUntil([&] { return !DialogSession::viewOf(failing)->isCopying(); }, 30);
    shoot(failing, "copy-failed.png");
    failing->close();
    session.chooseDestination("videos");

    // Names that must be shown as typed and shortened, never read as markup.
    StandinProcess oddHolder;
    auto odd = LibraryFixture::typical(projects / "<b>Interviews<i> for the long documentary about the northern coast, second season, all cameras.fcpbundle");
    oddHolder.hold(odd.path(), {.user = "<i>someone</i> with an unusually long account name", .host = "שרת-עריכה"});
    auto oddDocument = session.open(odd.path());
    shoot(oddDocument, "long-names.png");
    oddDocument->close();
    fs::remove_all(projects.parent_path());
    return ok ? 0 : 1;
}
