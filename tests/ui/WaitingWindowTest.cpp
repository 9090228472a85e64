#include "DialogSession.h"
#include "base/Timer.h"
#include "support/LibraryFixture.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/TemporaryDirectory.h"
#include "ui/Label.h"
#include "ui/LibraryWindow.h"
#include "ui/WaitingViewController.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Wedding lies on a share, held there by the editor's stand-in; the share
// stops answering before Tolvane opens it.
class WaitingWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "served");
        fs::create_directories(dir.path() / "share");
        LibraryFixture::typical(dir.path() / "served" / "Wedding.fcpbundle");
        std::string whyNot;
        share = SimulatedShare::mount(dir.path() / "served", dir.path() / "share", {}, whyNot);
        // Without a working share mount, the test is skipped with the reason given.
        if (!share)
            TOLVANE_SKIP() << whyNot;
        // The library is held while the share still answers; the hang comes only afterwards.
        holder.hold(wedding, {.user = "jane", .host = "edit-bay-3"});
        share->hang();
    }

    void TearDown() override
    {
        // Whatever still waits on the share ends before the test does.
        if (share)
            share->answer();
    }

    // The documents of the controller for that library.
    std::size_t documentsFor(const fs::path& library) const
    {
        const auto documents = session.controller.documents();
        // Counts the controller's documents at this exact path, to see that a repeated open reuses
        // one document.
        return std::count_if(documents.begin(), documents.end(),
                             [&](const auto& document) { return document->fileURL() == library; });
    }

    WaitingWindowController* waitingWindow() const
    {
        // Only the newest waiting window counts, and it is held weakly; it reads as absent once it
        // is released, has no window, or is hidden.
        auto window = session.waitingWindows.empty() ? nullptr : session.waitingWindows.back().lock();
        return window && window->window() && window->window()->isVisible() ? window.get() : nullptr;
    }

    static void waitFor(double seconds)
    {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        // Runs the event loop until the deadline instead of sleeping, so timers and windows keep
        // working meanwhile.
        DialogSession::runUntil([&] { return Clock::now() >= until; });
    }

    TemporaryDirectory dir;
    DialogSession session;
    std::unique_ptr<SimulatedShare> share;
    StandinProcess holder;
    const fs::path wedding = dir.path() / "share" / "Wedding.fcpbundle";
};

} // namespace

TEST_F(WaitingWindowTest, AfterHalfASecondItWaitsInAWindowWhileEverythingElseGoesOnThenTheDialogFollows)
{
    // The main queue's own timer, to see that nothing holds it up.
    std::vector<Clock::time_point> ticks;
    // A tick every 0.1 s; any gap of a second or more, checked below, would show that the main
    // queue was blocked.
    auto ticking = Timer::every(0.1).observeValues([&](const double&) { ticks.push_back(Clock::now()); });

    std::shared_ptr<Document> opened;
    session.controller.openDocumentWithContentsOfURL(wedding, true,
                                                     [&](std::shared_ptr<Document> document, bool again) {
                                                         // Only the first completion is kept; a call with
                                                         // again set is not the one that opened the document.
                                                         if (!again)
                                                             opened = document;
                                                     });
    // The document exists at once, well before its contents can be read.
    ASSERT_EQ(documentsFor(wedding), 1u);
    waitFor(0.3);
    // At 0.3 s, the half-second delay has not yet passed.
    EXPECT_FALSE(waitingWindow()) << "not before half a second";
    ASSERT_TRUE(DialogSession::runUntil([&] { return waitingWindow(); }, 10));
    auto* content = waitingWindow()->contentViewController();
    EXPECT_EQ(content->titleTextField()->text(), QStringLiteral("Waiting for the share of Wedding…"));
    EXPECT_EQ(waitingWindow()->window()->windowTitle(), QStringLiteral("Wedding"));

    // Meanwhile another library, here, gets its dialog.
    StandinProcess localHolder;
    auto interview = LibraryFixture::typical(dir.path() / "local" / "Interview.fcpbundle");
    localHolder.hold(interview.path(), {.user = "marc", .host = "mac-studio"});
    // A library not on the share opens its dialog while Wedding still waits.
    auto local = session.open(interview.path());
    ASSERT_TRUE(DialogSession::viewOf(local));
    EXPECT_TRUE(DialogSession::viewOf(local)->window()->isVisible());

    // Opened again while it waits: the same document, one waiting window.
    session.controller.openDocumentWithContentsOfURL(wedding, true);
    EXPECT_EQ(documentsFor(wedding), 1u);
    EXPECT_EQ(session.waitingWindows.size(), 1u);
    waitFor(0.5);
    ticking.dispose();
    // About 0.8 s of waiting at one tick per 0.1 s should give more than five ticks.
    ASSERT_GT(ticks.size(), 5u);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_LT(ticks[i] - ticks[i - 1], std::chrono::seconds(1)) << "the main queue was held up";
    EXPECT_FALSE(opened) << "still reading";

    // Once the share answers, reading finishes and the open completes.
    share->answer();
    ASSERT_TRUE(DialogSession::runUntil([&] { return opened != nullptr; }, 20));
    auto document = std::dynamic_pointer_cast<LibraryDocument>(opened);
    EXPECT_FALSE(waitingWindow());
    auto* view = DialogSession::viewOf(document);
    ASSERT_TRUE(view) << "the held library's dialog follows";
    EXPECT_TRUE(view->window()->isVisible());
    EXPECT_EQ(document->openStatus(), LibraryOpenState::Open);
    EXPECT_EQ(view->holder().owner.openBy, "jane");
    // The dialog took the waiting window's place rather than joining it.
    EXPECT_EQ(document->windowControllers().size(), 1u) << "the dialog replaced the waiting window";
}

TEST_F(WaitingWindowTest, CancelClosesTheDocumentAndTheLateAnswerOpensNothing)
{
    session.controller.openDocumentWithContentsOfURL(wedding, true);
    ASSERT_TRUE(DialogSession::runUntil([&] { return waitingWindow(); }, 10));
    QTest::mouseClick(waitingWindow()->contentViewController()->cancelButton(), Qt::LeftButton);
    // Cancelling closes the window and the document at once, before the share has answered.
    EXPECT_FALSE(waitingWindow());
    EXPECT_EQ(documentsFor(wedding), 0u);

    share->answer();
    // The answer comes within moments; nothing may follow it.
    waitFor(1.5);
    // Neither a dialog nor a launch may come from the late answer.
    EXPECT_TRUE(session.dialogs.empty());
    EXPECT_TRUE(session.workspace->launches.empty());
    EXPECT_EQ(documentsFor(wedding), 0u);
}
