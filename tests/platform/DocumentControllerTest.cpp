#include "platform/Document.h"
#include "platform/DocumentController.h"
#include "platform/PlistRecentDocumentsStore.h"
#include "platform/WindowController.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

std::vector<std::string> journal;

class TestWindow : public WindowController {
public:
    void showWindow() override { journal.push_back("show"); }
    void closeWindow() override { journal.push_back("closeWindow"); }
    void userClosesWindow() { windowDidClose(); }
};

class TestDocument : public Document {
public:
    bool readable = true;
    int windows = 1;
    bool readFromFileWrapper() override
    {
        journal.push_back("read " + fileURL().filename().string());
        return readable;
    }
    void makeWindowControllers() override
    {
        for (int i = 0; i < windows; ++i)
            addWindowController(std::make_shared<TestWindow>());
    }
};

class TestController : public DocumentController {
public:
    using DocumentController::DocumentController;
    std::function<void(TestDocument&)> configure = [](TestDocument&) {};
    std::size_t maximumRecentDocumentCount() const override { return 3; }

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
    EXPECT_EQ(journal, (std::vector<std::string>{"read A.fcpbundle", "show"}));

    controller.openDocumentWithContentsOfURL("/v/./A.fcpbundle", true, [&](auto document, bool alreadyOpen) {
        EXPECT_EQ(document, first);
        EXPECT_TRUE(alreadyOpen);
    });
    EXPECT_EQ(journal.back(), "show");
    EXPECT_EQ(controller.documents().size(), 1u);
    EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::filesystem::path>{"/v/A.fcpbundle"}));
}

TEST_F(DocumentControllerTest, UnreadableDocumentIsDroppedAndNotRecorded)
{
    controller.configure = [](TestDocument& document) { document.readable = false; };
    bool called = false;
    controller.openDocumentWithContentsOfURL("/v/B.fcpbundle", true, [&](auto document, bool) {
        called = true;
        EXPECT_EQ(document, nullptr);
    });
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

    static_cast<TestWindow&>(*windows[0]).userClosesWindow();
    EXPECT_FALSE(document->isClosed());
    static_cast<TestWindow&>(*windows[1]).userClosesWindow();
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(controller.documents().empty());

    journal.clear();
    document->close();
    EXPECT_TRUE(journal.empty());
}

TEST_F(DocumentControllerTest, ClosingTheDocumentClosesItsWindows)
{
    std::shared_ptr<Document> document;
    controller.openDocumentWithContentsOfURL("/v/D.fcpbundle", true, [&](auto opened, bool) { document = opened; });
    journal.clear();
    document->close();
    EXPECT_EQ(journal, (std::vector<std::string>{"closeWindow"}));
    EXPECT_TRUE(document->windowControllers().empty());
}

TEST(RecentDocuments, MostRecentFirstWithoutDuplicatesCutToTheMaximumAndKeptAcrossRuns)
{
    TemporaryDirectory dir;
    const auto file = dir.path() / "data/tolvane/RecentDocuments.plist";
    {
        TestController controller{std::make_shared<PlistRecentDocumentsStore>(file)};
        for (const char* url : {"/v/A", "/v/B", "/v/C", "/v/A", "/v/D"})
            controller.noteNewRecentDocumentURL(url);
        EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::filesystem::path>{"/v/D", "/v/A", "/v/C"}));
    }
    TestController reloaded{std::make_shared<PlistRecentDocumentsStore>(file)};
    EXPECT_EQ(reloaded.recentDocumentURLs(), (std::vector<std::filesystem::path>{"/v/D", "/v/A", "/v/C"}));
}
