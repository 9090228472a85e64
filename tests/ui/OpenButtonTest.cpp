#include "support/LibraryFixture.h"
#include "ui/DialogSession.h"
#include "ui/ImageButton.h"
#include "ui/OpenButton.h"
#include "ui/OpenPanel.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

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

    OpenButton button;
    auto* toolbarButton = button.toolbarButton();
    EXPECT_EQ(button.toolbarButton(), toolbarButton) << "made once";
    EXPECT_EQ(toolbarButton->shownImageName(), "bt-open-off");
    toolbarButton->setDown(true);
    EXPECT_EQ(toolbarButton->shownImageName(), "bt-open-on");
    toolbarButton->setDown(false);

    QTest::mouseClick(toolbarButton, Qt::LeftButton);
    EXPECT_EQ(panel->asked, 1);
    EXPECT_TRUE(session.workspace->launches.empty()) << "cancelled: nothing opens";

    panel->answer = {first.path(), second.path()};
    QTest::mouseClick(toolbarButton, Qt::LeftButton);
    ASSERT_EQ(session.workspace->launches.size(), 2u);
    EXPECT_EQ(session.workspace->launches[0].path, first.path());
    EXPECT_EQ(session.workspace->launches[1].path, second.path());
    OpenPanel::setShared(nullptr);
}
