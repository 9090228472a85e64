#pragma once

#include "base/Disposable.h"
#include "base/DisposeBag.h"
#include "probe/LibraryHolder.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace tolvane {

class HighlightingView;
class ImageView;
class Label;
class LibraryDocument;
class LibraryIconView;

// The content of the library dialog: who holds the library, whether it is
// big, and the areas to cancel, to try the library itself (when its state is
// uncertain) and to open a temporary copy, with the copy's progress.
class LibraryViewController : public QWidget {
public:
    // Above this size (104 MiB) a copy is worth a warning.
    static constexpr std::uint64_t kBigLibraryThreshold = 109'051'904;
    static constexpr int kTopInset = 12;
    static constexpr int kIconTextSpacing = 15;
    static constexpr int kClosedIconOffset = 6;
    static constexpr int kOpenLinesHeight = 32;
    static constexpr int kUnsureLinesHeight = 48;
    static constexpr int kClosedLinesHeight = 48;
    static constexpr int kAreaInset = 24;
    static constexpr int kStackSpacing = 8;
    static constexpr int kCancelImageHeight = 30;
    static constexpr double kCopyAreaRatio = 2.0;
    static constexpr double kUncertainAreaRatio = 1.5;
    static constexpr int kPathCompressionResistance = 250;
    // Long names and paths are shortened rather than widening the dialog past this.
    static constexpr int kMaximumTextWidth = 440;
    static constexpr int kProgressMaximum = 100;

    explicit LibraryViewController(QWidget* parent = nullptr);
    ~LibraryViewController() override;

    const std::shared_ptr<LibraryDocument>& document() const { return document_; }
    void setDocument(std::shared_ptr<LibraryDocument> document);

    // Who holds the library and since when; set before the view is loaded.
    const LibraryHolder& holder() const { return holder_; }
    void setHolder(LibraryHolder holder) { holder_ = std::move(holder); }
    // Final Cut Pro here holds the library: a copy makes no sense, and the
    // main area brings the library forward in the editor instead.
    bool bringsForward() const;

    // Builds the content for the document's state at this moment, once.
    void loadViewIfNeeded();

    const std::optional<Disposable>& copyDisposable() const { return copyDisposable_; }
    bool isCopying() const { return isCopying_; }
    bool isBig() const { return isBig_; }

    LibraryIconView* infoIconView();
    QWidget* infoTextView();
    QWidget* topView();
    // "Notify me when it is free", for a library that is held or uncertain.
    QLabel* notifyWhenFreeLink();
    HighlightingView* cancelView();
    Label* corruptionWarningTextField();
    QWidget* corruptionWarningView();
    HighlightingView* openOriginalView();
    Label* isSmallInfoTextField();
    Label* isBigInfoTextField();
    Label* useExternalsTipField();
    QWidget* isBigInfoView();
    Label* copyFailedView();
    QProgressBar* progressIndicatorView() const { return progressIndicatorView_; }
    QWidget* progressView();
    HighlightingView* openCopyView();
    QWidget* bottomView();

    // The lines of text beside the icon, top to bottom.
    std::vector<Label*> infoLines() const;
    // The pictures of the try and copy areas that follow the pointer.
    ImageView* openOriginalArrowView() const { return openOriginalArrow_; }
    ImageView* openCopyCopyView() const { return openCopyCopy_; }
    ImageView* openCopyArrowView() const { return openCopyArrow_; }

    // Adds `view` to `parent` with every edge `padding` inside the parent's; answers the parent.
    static QWidget* embed(QWidget* view, QWidget* parent, int padding);

    // Shows the size, progress and failure views that fit isCopying and isBig.
    void updateViews();

    void cancelAction();
    // Closes the dialog and has the library watched until it is free.
    void notifyWhenFreeAction();
    void copyAction();

private:
    void viewDidLoad();
    void setUpBehaviour();
    void sizeChanged(std::uint64_t size);
    void showSizeNote();
    // The library, who holds it and since when: the first two lines.
    void addHolderLines(const std::function<Label*(const QString&, bool)>& line);
    QWidget* makeAreaStack(HighlightingView* area);
    QWidget* imageRow(std::initializer_list<ImageView*> images);

    std::shared_ptr<LibraryDocument> document_;
    LibraryHolder holder_;
    std::optional<Disposable> copyDisposable_;
    bool isCopying_ = false;
    bool isBig_ = false;
    LibraryIconView* infoIconView_ = nullptr;
    QWidget* infoTextView_ = nullptr;
    QWidget* topView_ = nullptr;
    QLabel* notifyWhenFreeLink_ = nullptr;
    HighlightingView* cancelView_ = nullptr;
    Label* corruptionWarningTextField_ = nullptr;
    QWidget* corruptionWarningView_ = nullptr;
    HighlightingView* openOriginalView_ = nullptr;
    Label* isSmallInfoTextField_ = nullptr;
    Label* isBigInfoTextField_ = nullptr;
    Label* useExternalsTipField_ = nullptr;
    QWidget* isBigInfoView_ = nullptr;
    Label* copyFailedView_ = nullptr;
    QProgressBar* progressIndicatorView_;
    QWidget* progressView_ = nullptr;
    HighlightingView* openCopyView_ = nullptr;
    QWidget* bottomView_ = nullptr;

    std::vector<Label*> infoLines_;
    ImageView* openOriginalArrow_ = nullptr;
    ImageView* openCopyCopy_ = nullptr;
    ImageView* openCopyArrow_ = nullptr;
    bool viewLoaded_ = false;
    DisposeBag disposeBag_;
};

} // namespace tolvane
