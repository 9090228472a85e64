#pragma once

#include "base/WorkInProgress.h"
#include "platform/RecentDocumentsStore.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

class Document;

// Opens documents, owns them while they are open, and keeps the application's
// recent documents. The first controller created in a process is the shared one.
class DocumentController {
public:
    explicit DocumentController(std::shared_ptr<RecentDocumentsStore> store);
    virtual ~DocumentController();
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    static DocumentController* shared();

    // Called with the document (null when it could not be read) and whether
    // it was open already.
    using OpenCompletion = std::function<void(std::shared_ptr<Document>, bool alreadyOpen)>;

    // Creates a document for the URL and reads it; once it has been read,
    // records it in the recent documents, lets it make its windows and shows
    // them when `display` is set, then completes. A document already open for
    // the same file, read or still reading, is shown again instead. A document
    // closed while it reads leaves the list, and its reading's answer is
    // dropped: neither windows nor completion follow.
    void openDocumentWithContentsOfURL(const std::filesystem::path& url, bool display, OpenCompletion completion = {});

    // The open documents, those still reading included; each is work in
    // progress (WorkInProgress) until it leaves.
    std::vector<std::shared_ptr<Document>> documents() const;
    void removeDocument(Document* document);

    // Most recent first.
    const std::vector<std::filesystem::path>& recentDocumentURLs() const { return recentURLs_; }
    // Records a document in the recent documents: moved or added to the front,
    // the list cut to `maximumRecentDocumentCount`.
    virtual void noteNewRecentDocumentURL(const std::filesystem::path& url);
    virtual std::size_t maximumRecentDocumentCount() const { return 10; }

protected:
    virtual std::shared_ptr<Document> makeDocument() = 0;

private:
    void didRead(const std::shared_ptr<Document>& document, bool read, bool display, const OpenCompletion& completion);

    struct Open {
        std::shared_ptr<Document> document;
        WorkInProgress::Token work;
    };

    std::shared_ptr<RecentDocumentsStore> store_;
    std::vector<Open> documents_;
    std::vector<std::filesystem::path> recentURLs_;
    // Held weakly by readings still out, which are dropped once the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvane
