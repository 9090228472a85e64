/*
 * Exercises DocumentController through test doubles that log each read, show and window close into
 * one shared journal, so a test can compare the order of side effects with an expected list.
 * TestController builds TestDocuments in makeDocument, and its configure hook lets a test decide
 * how each new document reads (failing, or answering later) and how many windows it makes. Each
 * fixture test starts with an empty journal and a controller over an in-memory recent-documents
 * store. The two RecentDocuments tests use a plist store in a temporary directory instead, to
 * check order, trimming and persistence across controllers and across processes.
 */
#include "base/WorkInProgress.h"
#include "platform/Document.h"
#include "platform/DocumentController.h"
#include "platform/PlistRecentDocumentsStore.h"
#include "platform/WindowController.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Written by every double below; SetUp clears it, and tests clear it midway to show that a later
// step adds nothing.
std::vector<std::string> journal;

class TestWindow : public WindowController {
public:
    void showWindow() override { journal.push_back("show"); }
    void closeWindow() override { journal.push_back("closeWindow"); }
    // Stands for the user closing the window by calling the base class's windowDidClose, which, as
    // the close tests require, closes the document once its last window is gone.
    void userClosesWindow() { windowDidClose(); }
};

class TestDocument : public Document {
public:
    bool readable = true;
    int windows = 1;
    // Holds the answer back until the test gives it, as a slow share does.
    bool answersLater = false;
    std::function<void(bool)> answer;
    // With answersLater unset it logs "read NAME" and calls done at once with readable; otherwise
    // it logs "reading NAME" and keeps done in answer, so the test finishes the read later with
    // answer(true) or answer(false).
    void read(std::function<void(bool)> done) override
    {
        if (!answersLater) {
            journal.push_back("read " + fileURL().filename().string());
            return done(readable);
        }
        journal.push_back("reading " + fileURL().filename().string());
        answer = std::move(done);
    }
    void makeWindowControllers() override
    {
        // One TestWindow per count; the default of 1 gives the single "show" seen after a readable
        // open.
        for (int i = 0; i < windows; ++i)
            addWindowController(std::make_shared<TestWindow>());
    }
};

class TestController : public DocumentController {
public:
    using DocumentController::DocumentController;
    // Runs on every document makeDocument creates, before the controller gets it, so a test can
    // set readable, windows or answersLater; the default changes nothing.
    std::function<void(TestDocument&)> configure = [](TestDocument&) {};
    std::size_t maximum = 3;
    // Caps the recent list; the default of 3 is what trims five noted URLs to three in the first
    // RecentDocuments test.
    std::size_t maximumRecentDocumentCount() const override { return maximum; }

protected:
    std::shared_ptr<Document> makeDocument() override
    {
        auto document = std::make_shared<TestDocument>();
        configure(*document);
        return document;
    }
};

class DocumentControllerTest : public ::testing::Test {
protected:
    void SetUp() override { journal.clear(); }
    // A fresh controller per test; the first test requires that constructing it makes it the one
    // DocumentController::shared() returns.
    TestController controller{std::make_shared<MemoryRecentDocumentsStore>()};
};

} // namespace

TEST_F(DocumentControllerTest, OpensReadsShowsAndRecordsOnceThenReshowsTheOpenDocument)
{
    ASSERT_EQ(DocumentController::shared(), &controller);
    std::shared_ptr<Document> first;
    controller.openDocumentWithContentsOfURL("/v/A.fcpbundle", true, [&](auto document, bool alreadyOpen) {
        first = document;
        EXPECT_FALSE(alreadyOpen);
    });
    // A readable document is read first, then its one window is shown.
    EXPECT_EQ(journal, (std::vector<std::string>{"read A.fcpbundle", "show"}));

    // The same file spelled with a "." component must resolve to the open document: no second
    // read, one more "show", and alreadyOpen true.
    controller.openDocumentWithContentsOfURL("/v/./A.fcpbundle", true, [&](auto document, bool alreadyOpen) {
        EXPECT_EQ(document, first);
        EXPECT_TRUE(alreadyOpen);
    });
    EXPECT_EQ(journal.back(), "show");
    EXPECT_EQ(controller.documents().size(), 1u);
    // One entry, although the file was opened twice.
    EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::filesystem::path>{"/v/A.fcpbundle"}));
}

TEST_F(DocumentControllerTest, UnreadableDocumentIsDroppedAndNotRecorded)
{
    // Every document this controller makes fails its read.
    controller.configure = [](TestDocument& document) { document.readable = false; };
    bool called = false;
    controller.openDocumentWithContentsOfURL("/v/B.fcpbundle", true, [&](auto document, bool) {
        called = true;
        EXPECT_EQ(document, nullptr);
    });
    // The completion still runs on a failed read, with nullptr, and nothing stays in documents()
    // or the recent list.
    EXPECT_TRUE(called);
    EXPECT_TRUE(controller.documents().empty());
    EXPECT_TRUE(controller.recentDocumentURLs().empty());
}

TEST_F(DocumentControllerTest, DocumentClosesWithItsLastWindowAndOnlyOnce)
{
    controller.configure = [](TestDocument& document) { document.windows = 2; };
    std::shared_ptr<Document> document;
    controller.openDocumentWithContentsOfURL("/v/C.fcpbundle", true, [&](auto opened, bool) { document = opened; });
    auto windows = document->windowControllers();
    ASSERT_EQ(windows.size(), 2u);

    // Closing one of two windows leaves the document open; only closing the last closes it and
    // takes it out of documents().
    static_cast<TestWindow&>(*windows[0]).userClosesWindow();
    EXPECT_FALSE(document->isClosed());
    static_cast<TestWindow&>(*windows[1]).userClosesWindow();
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(controller.documents().empty());

    // A second close on a closed document must not close any window again, so the cleared journal
    // stays empty.
    journal.clear();
    document->close();
    EXPECT_TRUE(journal.empty());
}

TEST_F(DocumentControllerTest, ClosingTheDocumentClosesItsWindows)
{
    std::shared_ptr<Document> document;
    controller.openDocumentWithContentsOfURL("/v/D.fcpbundle", true, [&](auto opened, bool) { document = opened; });
    journal.clear();
    // Closing from the document side closes its one window through closeWindow and drops every
    // window controller.
    document->close();
    EXPECT_EQ(journal, (std::vector<std::string>{"closeWindow"}));
    EXPECT_TRUE(document->windowControllers().empty());
}

TEST_F(DocumentControllerTest, ALateReadingIsOneDocumentThatOpensWhenItAnswers)
{
    controller.configure = [](TestDocument& document) { document.answersLater = true; };
    std::vector<std::pair<std::shared_ptr<Document>, bool>> completions;
    auto complete = [&](std::shared_ptr<Document> document, bool alreadyOpen) {
        completions.emplace_back(document, alreadyOpen);
    };
    controller.openDocumentWithContentsOfURL("/v/E.fcpbundle", true, complete);
    // The second open comes while the first read is still pending; it must join that document
    // rather than read again, and its completion runs at once with alreadyOpen true.
    controller.openDocumentWithContentsOfURL("/v/./E.fcpbundle", true, complete);
    ASSERT_EQ(controller.documents().size(), 1u);
    auto document = std::static_pointer_cast<TestDocument>(controller.documents().front());
    EXPECT_EQ(journal, (std::vector<std::string>{"reading E.fcpbundle"})) << "no second reading, nothing shown yet";
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], std::make_pair(std::shared_ptr<Document>(document), true));
    // Nothing is recorded while the read is pending.
    EXPECT_TRUE(controller.recentDocumentURLs().empty());

    // Finishing the read shows the window, runs the first open's completion with alreadyOpen
    // false, and only then records the URL.
    document->answer(true);
    EXPECT_EQ(journal.back(), "show");
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[1], std::make_pair(std::shared_ptr<Document>(document), false));
    EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::filesystem::path>{"/v/E.fcpbundle"}));
}

TEST_F(DocumentControllerTest, ADocumentClosedWhileReadingLeavesAndItsLateAnswerIsDropped)
{
    controller.configure = [](TestDocument& document) { document.answersLater = true; };
    bool completed = false;
    // Counts are taken relative to the work already pending, so what other tests left behind does
    // not matter.
    const auto idleWork = WorkInProgress::shared().count();
    controller.openDocumentWithContentsOfURL("/v/F.fcpbundle", true, [&](auto, bool) { completed = true; });
    // A pending read is one unit of work in progress, and closing the document releases it.
    EXPECT_EQ(WorkInProgress::shared().count(), idleWork + 1) << "a document still reading is work in progress";
    auto document = std::static_pointer_cast<TestDocument>(controller.documents().front());
    document->close();
    EXPECT_TRUE(controller.documents().empty());
    EXPECT_EQ(WorkInProgress::shared().count(), idleWork);

    journal.clear();
    // An answer after close must show nothing, complete nothing and record nothing.
    document->answer(true);
    EXPECT_TRUE(journal.empty()) << "no window";
    EXPECT_FALSE(completed);
    EXPECT_TRUE(controller.recentDocumentURLs().empty());
    EXPECT_TRUE(controller.documents().empty());

    // An answer that outlives its controller is dropped too.
    std::shared_ptr<TestDocument> orphan;
    {
        // This controller is destroyed at the end of the block while its document still waits;
        // orphan keeps the document alive past it.
        TestController gone{std::make_shared<MemoryRecentDocumentsStore>()};
        gone.configure = [](TestDocument& reading) { reading.answersLater = true; };
        gone.openDocumentWithContentsOfURL("/v/G.fcpbundle", true, [&](auto, bool) { completed = true; });
        orphan = std::static_pointer_cast<TestDocument>(gone.documents().front());
    }
    // Answering after the controller is gone must neither complete nor make windows.
    orphan->answer(true);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(orphan->windowControllers().empty());
}

TEST(RecentDocuments, MostRecentFirstWithoutDuplicatesCutToTheMaximumAndKeptAcrossRuns)
{
    TemporaryDirectory dir;
    const auto file = dir.path() / "data/tolvane/RecentDocuments.plist";
    {
        TestController controller{std::make_shared<PlistRecentDocumentsStore>(file)};
        // A URL noted again moves to the front, so after A, B, C, A, D the list runs [A], [B,A],
        // [C,B,A], [A,C,B], [D,A,C], with B cut by the maximum of 3.
        for (const char* url : {"/v/A", "/v/B", "/v/C", "/v/A", "/v/D"})
            controller.noteNewRecentDocumentURL(url);
        EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::filesystem::path>{"/v/D", "/v/A", "/v/C"}));
    }
    // A new controller over the same file reads the list the first one wrote.
    TestController reloaded{std::make_shared<PlistRecentDocumentsStore>(file)};
    EXPECT_EQ(reloaded.recentDocumentURLs(), (std::vector<std::filesystem::path>{"/v/D", "/v/A", "/v/C"}));
}

TEST(RecentDocuments, TwoProcessesNotingAtOnceKeepEachOthersDocuments)
{
    TemporaryDirectory dir;
    const auto file = dir.path() / "data/tolvane/RecentDocuments.plist";
    // Both children block reading this pipe; when the parent closes its write end, both reads
    // return end of file together, so each child has loaded the list before either writes.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (const std::string process : {"A", "B"}) {
        // _exit ends a child without running atexit handlers or static destructors, which belong
        // to the parent's test run.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            // Each has read the list before the other writes, as the tray and
            // a `tolvane LIB` beside it have.
            TestController controller{std::make_shared<PlistRecentDocumentsStore>(file)};
            // 15 leaves room for all 14 URLs, so any missing one means a process wrote over the
            // other's entries.
            controller.maximum = 15;
            char go;
            (void)::read(start[0], &go, 1);
            for (int i = 0; i < 7; ++i)
                controller.noteNewRecentDocumentURL("/v/" + process + std::to_string(i));
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const auto urls = PlistRecentDocumentsStore(file).load();
    // Seven from each process.
    EXPECT_EQ(urls.size(), 14u);
    for (const std::string process : {"A", "B"}) {
        std::vector<std::filesystem::path> own;
        std::copy_if(urls.begin(), urls.end(), std::back_inserter(own),
                     [&](const auto& url) { return url.filename().string().starts_with(process); });
        std::vector<std::filesystem::path> expected;
        // Each process's own URLs, newest first: 6 down to 0.
        for (int i = 6; i >= 0; --i)
            expected.push_back("/v/" + process + std::to_string(i));
        EXPECT_EQ(own, expected) << "most recent first";
    }
}
