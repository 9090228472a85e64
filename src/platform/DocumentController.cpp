/*
 * Opens and tracks documents for the application. Opening registers a document with a
 * WorkInProgress token, then reads it asynchronously. A reading's answer either records it among
 * the recents and shows its windows, or removes it. The recents come from the RecentDocumentsStore
 * at construction and are replaced by the store's answer at each note.
 */
#include "platform/DocumentController.h"

#include "platform/Document.h"

#include <algorithm>

namespace tolvane {

namespace {

// Set by the first controller constructed, and cleared only when that one is destroyed.
DocumentController* sharedController = nullptr;

} // namespace

DocumentController::DocumentController(std::shared_ptr<RecentDocumentsStore> store)
    : store_(std::move(store)), recentURLs_(store_->load())
{
    if (!sharedController)
        sharedController = this;
}

DocumentController::~DocumentController()
{
    if (sharedController == this)
        sharedController = nullptr;
}

DocumentController* DocumentController::shared()
{
    return sharedController;
}

void DocumentController::openDocumentWithContentsOfURL(const std::filesystem::path& url, bool display,
                                                       OpenCompletion completion)
{
    // Compared after lexical normalization, so "/a/./b.fcpbundle" finds an open "/a/b.fcpbundle";
    // symbolic links are not resolved.
    const auto wanted = url.lexically_normal();
    auto open = std::find_if(documents_.begin(), documents_.end(),
                             [&](const Open& candidate) { return candidate.document->fileURL().lexically_normal() == wanted; });
    if (open != documents_.end()) {
        auto document = open->document;
        if (display)
            document->showWindows();
        // alreadyOpen is true even when the document is still reading.
        if (completion)
            completion(document, true);
        return;
    }

    auto document = makeDocument();
    document->setFileURL(url);
    // Registered before reading, so that opening it again meanwhile finds it,
    // and a document closed while it reads leaves the list again.
    documents_.push_back({document, WorkInProgress::shared().begin()});
    // Weak copies let a late answer see whether the controller or the document is gone, or whether
    // the document has closed, and then drop it.
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<Document> weakDocument = document;
    document->read([this, alive, weakDocument, display, completion = std::move(completion)](bool read) {
        auto document = weakDocument.lock();
        if (alive.lock() && document && !document->isClosed())
            didRead(document, read, display, completion);
    });
}

void DocumentController::didRead(const std::shared_ptr<Document>& document, bool read, bool display,
                                 const OpenCompletion& completion)
{
    // An unread document leaves the list, giving up its work token, and completes with null.
    if (!read) {
        removeDocument(document.get());
        if (completion)
            completion(nullptr, false);
        return;
    }
    noteNewRecentDocumentURL(document->fileURL());
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    if (completion)
        completion(document, false);
}

std::vector<std::shared_ptr<Document>> DocumentController::documents() const
{
    std::vector<std::shared_ptr<Document>> documents;
    documents.reserve(documents_.size());
    for (const auto& open : documents_)
        documents.push_back(open.document);
    return documents;
}

void DocumentController::removeDocument(Document* document)
{
    // Removes by identity; a document that is not listed leaves the list unchanged.
    std::erase_if(documents_, [document](const Open& open) { return open.document.get() == document; });
}

void DocumentController::noteNewRecentDocumentURL(const std::filesystem::path& url)
{
    // The store decides the new list, cut to maximumRecentDocumentCount() entries (10 by default),
    // and the controller keeps its answer.
    recentURLs_ = store_->note(url, maximumRecentDocumentCount());
}

} // namespace tolvane
