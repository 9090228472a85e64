#include "platform/XdgDirectories.h"
#include "support/LibraryFixture.h"
#include "ui/DialogSession.h"
#include "ui/ImageButton.h"
#include "ui/OpenButton.h"
#include "ui/OpenPanel.h"
#include "ui/FileDialogOpenPanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QListView>
#include <QTimer>

#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Returns the preset answer and counts each call; an empty answer stands for a cancelled panel.
class AnsweringOpenPanel : public OpenPanel {
public:
    std::vector<std::filesystem::path> answer;
    int asked = 0;
    std::vector<std::filesystem::path> chooseLibraries() override
    {
        ++asked;
        return answer;
    }
};

} // namespace

TEST(OpenButtonTest, TheToolbarButtonOpensEachChosenLibraryAsTheFileManagerWould)
{
    DialogSession session;
    auto panel = std::make_shared<AnsweringOpenPanel>();
    OpenPanel::setShared(panel);
    auto first = LibraryFixture::typical(session.xdg.root() / "First.fcpbundle");
    auto second = LibraryFixture::typical(session.xdg.root() / "Second.fcpbundle");

    // The toolbar button is made once and shows a different image while pressed.
    OpenButton button;
    auto* toolbarButton = button.toolbarButton();
    EXPECT_EQ(button.toolbarButton(), toolbarButton) << "made once";
    EXPECT_EQ(toolbarButton->shownImageName(), "bt-open-off");
    toolbarButton->setDown(true);
    EXPECT_EQ(toolbarButton->shownImageName(), "bt-open-on");
    toolbarButton->setDown(false);

    // The first click gets the empty answer: the panel is asked once and nothing launches.
    QTest::mouseClick(toolbarButton, Qt::LeftButton);
    EXPECT_EQ(panel->asked, 1);
    EXPECT_TRUE(session.workspace->launches.empty()) << "cancelled: nothing opens";

    panel->answer = {first.path(), second.path()};
    QTest::mouseClick(toolbarButton, Qt::LeftButton);
    // Both are read at once; either may answer first.
    ASSERT_TRUE(DialogSession::runUntil([&] { return session.workspace->launches.size() >= 2; }));
    ASSERT_EQ(session.workspace->launches.size(), 2u);
    // The launches are compared as a set, so either arrival order passes.
    std::set<std::filesystem::path> launched{session.workspace->launches[0].path, session.workspace->launches[1].path};
    EXPECT_EQ(launched, (std::set<std::filesystem::path>{first.path(), second.path()}));
    // The shared panel is reset so later tests do not see this one.
    OpenPanel::setShared(nullptr);
}

TEST(FileDialogOpenPanelTest, EnteringALibraryChoosesItInsteadOfShowingItsInsides)
{
    DialogSession session;
    auto library = LibraryFixture::typical(session.xdg.root() / "Projects" / "Wedding.fcpbundle");
    std::filesystem::create_directories(session.xdg.root() / "Projects" / "Plain folder");

    // Answers the panel once it is up; a panel that never comes up is cancelled by the test's end.
    QTimer driver;
    bool enteredPlainFolder = false;
    QString startedIn;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = QApplication::activeModalWidget()
                           ? dynamic_cast<QFileDialog*>(QApplication::activeModalWidget())
                           : nullptr;
        if (!dialog)
            return;
        // The timer stops as soon as the dialog is found, so the steps below run once.
        driver.stop();
        startedIn = dialog->directory().absolutePath();
        // Double-clicks as a user makes them: an ordinary folder is entered, a library is chosen.
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // The path is turned into a model index, mapped through the dialog's proxy model when
        // there is one, and then into its place on screen; a click comes before the double-click,
        // as a user's would.
        auto doubleClick = [&](const std::filesystem::path& item) {
            const auto* model = dialog->findChild<QFileSystemModel*>();
            auto place = [&] {
                QModelIndex index = model->index(QString::fromStdString(item.string()));
                if (auto* proxy = dialog->proxyModel())
                    index = proxy->mapFromSource(index);
                return list->visualRect(index);
            };
            // The folder is read in the background.
            DialogSession::runUntil([&] { return place().isValid(); }, 10);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place().center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place().center());
        };
        dialog->setDirectory(QString::fromStdString((session.xdg.root() / "Projects").string()));
        doubleClick(session.xdg.root() / "Projects" / "Plain folder");
        // An ordinary folder counts as entered only if the dialog stays open and now shows that
        // folder.
        enteredPlainFolder = dialog->isVisible() && dialog->directory().dirName() == QStringLiteral("Plain folder");
        dialog->setDirectory(QString::fromStdString((session.xdg.root() / "Projects").string()));
        doubleClick(library.path());
        // Rejecting a dialog that is still open lets chooseLibraries return.
        if (dialog->isVisible())
            dialog->reject();
    });
    driver.start(20);
    // The videos folder must exist for the first panel to start there.
    std::filesystem::create_directories(XdgDirectories::videos());
    const auto chosen = FileDialogOpenPanel().chooseLibraries();
    EXPECT_TRUE(enteredPlainFolder);
    EXPECT_EQ(chosen, std::vector<std::filesystem::path>{library.path()});
    // The first panel starts in the videos folder; the next where the last choice was made.
    EXPECT_EQ(startedIn.toStdString(), XdgDirectories::videos().string());
    // The next panel's start folder is the parent of the library just chosen.
    EXPECT_EQ(FileDialogOpenPanel::startFolder(), session.xdg.root() / "Projects");
}
