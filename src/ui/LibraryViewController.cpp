/*
 * Builds and drives the library dialog's content for one document. The top row describes the
 * library and who holds it; the bottom row has clickable areas to cancel, open the original, or
 * copy and open. Each subview is created lazily by its getter, so the first call builds it, and
 * builders can ask for views in any order. loadViewIfNeeded builds everything once a document is
 * set. setUpBehaviour wires the document's size stream and the areas' press and hover signals to
 * actions. copyAction runs the copy job and feeds its progress, failure and completion back into
 * isCopying_, which updateViews turns into the visible notes.
 */
#include "ui/LibraryViewController.h"

#include "base/Localized.h"
#include "base/MainQueue.h"
#include "library/LibraryDocument.h"
#include "recents/LibraryFreeNotifier.h"
#include "ui/BackgroundColor.h"
#include "ui/ByteCountText.h"
#include "ui/HolderText.h"
#include "ui/FocusRing.h"
#include "ui/HighlightingView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LibraryIconView.h"
#include "ui/Palette.h"
#include "ui/ProportionalRowLayout.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace tolvane {

namespace {

// The failure message's red, readable on the dark areas.
const QColor kFailureColor(0xFF, 0x5F, 0x57);
constexpr int kImageRowSpacing = 4;

QString text(std::string_view key)
{
    return QString::fromStdString(Localized::text(key));
}

QString formatted(std::string_view key, std::initializer_list<FormatArgument> arguments)
{
    return QString::fromStdString(Localized::format(key, arguments));
}

Label* centred(Label* label)
{
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QVBoxLayout* verticalStack(QWidget* owner, int spacing = LibraryViewController::kStackSpacing)
{
    auto* stack = new QVBoxLayout(owner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

// What the progress bar shows for the copy job's fraction, which runs past 1
// while the size is still being counted and is infinite while it is 0.
int progressValue(double fraction)
{
    // NaN, infinity (a size of 0) and negative values show an empty bar.
    if (!std::isfinite(fraction) || fraction < 0)
        return 0;
    // Clamped at 1, so a fraction of 0.25 shows a quarter of kProgressMaximum, and 1.7 (while the
    // size is still being counted) shows it full.
    return int(std::lround(std::min(fraction, 1.0) * LibraryViewController::kProgressMaximum));
}

const char* errorName(LibraryCopyJob::FileCopyErrors error)
{
    // Names the failure for the printed log; any value outside the two listed reads as
    // UnknownError.
    switch (error) {
    case LibraryCopyJob::FileCopyErrors::UnableToCreateDestinationFolder:
        return "UnableToCreateDestinationFolder";
    case LibraryCopyJob::FileCopyErrors::UnableToCopy:
        return "UnableToCopy";
    }
    return "UnknownError";
}

} // namespace

LibraryViewController::LibraryViewController(QWidget* parent)
    : QWidget(parent), progressIndicatorView_(new QProgressBar)
{
    progressIndicatorView_->setOrientation(Qt::Horizontal);
    progressIndicatorView_->setRange(0, kProgressMaximum);
    progressIndicatorView_->setTextVisible(false);
}

LibraryViewController::~LibraryViewController()
{
    // The bar gets a parent only when progressView is built. Until then this controller owns it
    // and must delete it here; once it has a parent, Qt frees it with that parent.
    if (!progressIndicatorView_->parent())
        delete progressIndicatorView_;
}

void LibraryViewController::setDocument(std::shared_ptr<LibraryDocument> document)
{
    document_ = std::move(document);
}

void LibraryViewController::loadViewIfNeeded()
{
    // A document is needed because every builder reads its state; a second call does nothing.
    if (viewLoaded_ || !document_)
        return;
    viewLoaded_ = true;
    viewDidLoad();
}

void LibraryViewController::viewDidLoad()
{
    setBackgroundColor(this, QColor(Qt::black));
    // The black shows through the hairline gaps as separators.
    auto* layout = verticalStack(this, Palette::hairline);
    // A hairline top margin lets a black line show above the top view too.
    layout->setContentsMargins(0, Palette::hairline, 0, 0);
    layout->addWidget(topView());
    layout->addWidget(bottomView());
    // Visibility is set before the signals are wired, so the notes already match isCopying_ when
    // the first size arrives.
    updateViews();
    setUpBehaviour();
}

// Gives `parent` a padded layout holding `view` and returns `parent`. `parent` must not already
// have a layout, or Qt refuses to install this one.
QWidget* LibraryViewController::embed(QWidget* view, QWidget* parent, int padding)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    layout->addWidget(view);
    return parent;
}

QWidget* LibraryViewController::topView()
{
    if (!topView_) {
        topView_ = new QWidget;
        setBackgroundColor(topView_, Palette::background());
        auto* stack = new QWidget;
        auto* row = new QHBoxLayout(stack);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kIconTextSpacing);
        row->addWidget(infoIconView(), 0, Qt::AlignVCenter);
        // Left-aligned: the lines ask for their full width (up to the maximum),
        // and a wider window leaves the rest of the row empty.
        row->addWidget(infoTextView(), 1, Qt::AlignLeft | Qt::AlignVCenter);
        // The link to be told when the library is free appears only for Open and Unsure libraries.
        if (document_->openStatus() != LibraryOpenState::Closed)
            row->addWidget(notifyWhenFreeLink(), 0, Qt::AlignRight | Qt::AlignBottom);
        embed(stack, topView_, kTopInset);
    }
    return topView_;
}

QLabel* LibraryViewController::notifyWhenFreeLink()
{
    if (!notifyWhenFreeLink_) {
        // Tab reaches the link and Return follows it; set before the text, whose change
        // already makes screen readers ask what the label is (a link, for these flags).
        notifyWhenFreeLink_ = new QLabel;
        notifyWhenFreeLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        notifyWhenFreeLink_->setTextFormat(Qt::RichText);
        // The caption is HTML-escaped because the label renders rich text. The palette's secondary
        // colour replaces the default link colour.
        notifyWhenFreeLink_->setText(QStringLiteral("<a href=\"notify\" style=\"color: %1; text-decoration: none\">%2</a>")
                                         .arg(Palette::secondaryText().name(), text("dialog.notifyWhenFree").toHtmlEscaped()));
        QFont font = notifyWhenFreeLink_->font();
        font.setPixelSize(Label::kSecondaryFontSize);
        notifyWhenFreeLink_->setFont(font);
        notifyWhenFreeLink_->setCursor(Qt::PointingHandCursor);
        notifyWhenFreeLink_->setFocusPolicy(Qt::TabFocus);
        notifyWhenFreeLink_->setAccessibleName(text("dialog.notifyWhenFree"));
        // Room for the focus ring around the text, which it would otherwise cross.
        notifyWhenFreeLink_->setContentsMargins(FocusRing::kWidth + 1, FocusRing::kWidth, FocusRing::kWidth + 1, FocusRing::kWidth);
        FocusRing::attach(notifyWhenFreeLink_);
        QPointer<LibraryViewController> weakSelf(this);
        // Any activated link runs the action; the href is not read.
        QObject::connect(notifyWhenFreeLink_, &QLabel::linkActivated, this, [weakSelf](const QString&) {
            if (weakSelf)
                weakSelf->notifyWhenFreeAction();
        });
    }
    return notifyWhenFreeLink_;
}

LibraryIconView* LibraryViewController::infoIconView()
{
    if (!infoIconView_) {
        const auto state = document_->openStatus();
        // A closed library has no badge, so its icon is pushed down by kClosedIconOffset instead.
        infoIconView_ = new LibraryIconView(state == LibraryOpenState::Closed ? kClosedIconOffset : 0);
        infoIconView_->setOpenState(state);
        // The held-here badge is used only when the library is Open and held by this machine.
        infoIconView_->setHeldHere(state == LibraryOpenState::Open && holder_.kind == LibraryHolder::Kind::ThisMachine);
    }
    return infoIconView_;
}

QWidget* LibraryViewController::infoTextView()
{
    if (infoTextView_)
        return infoTextView_;
    infoTextView_ = new QWidget;
    auto* lines = verticalStack(infoTextView_, 0);
    auto line = [&](const QString& content, bool isMain) {
        auto* label = new Label(content, isMain, false);
        infoLines_.push_back(label);
        lines->addWidget(label);
        return label;
    };
    const std::string& name = document_->leafName;
    // Each state fixes the text block's height, so the top row does not change height with the
    // wording.
    int height = kOpenLinesHeight;
    switch (document_->openStatus()) {
    case LibraryOpenState::Open:
        addHolderLines(line);
        lines->addStretch(1);
        break;
    case LibraryOpenState::Unsure:
        addHolderLines(line);
        // Unsure adds a third, secondary line under the holder's two.
        line(text("dialog.badlyClosed"), false);
        lines->addStretch(1);
        height = kUnsureLinesHeight;
        break;
    case LibraryOpenState::Closed: {
        lines->addStretch(1);
        line(QString::fromStdString(name), true);
        // The folder holding the library, with a trailing slash; shortening it in the middle keeps
        // both its start and its end readable.
        auto* folder = line(QString::fromStdString(document_->fileURL().parent_path().string()) + QLatin1Char('/'), false);
        folder->setLineBreakMode(Label::LineBreakMode::TruncatingMiddle);
        // Its own resistance decides whether the path may widen the window or gets shortened
        // first.
        folder->setHorizontalCompressionResistance(kPathCompressionResistance);
        lines->addStretch(1);
        height = kClosedLinesHeight;
        break;
    }
    }
    infoTextView_->setFixedHeight(height);
    infoTextView_->setMaximumWidth(kMaximumTextWidth);
    return infoTextView_;
}

void LibraryViewController::addHolderLines(const std::function<Label*(const QString&, bool)>& line)
{
    // The holder's wording is computed against the current time, so a library taken today shows a
    // time of day and one taken earlier shows a date.
    const auto lines = HolderText::lines(document_->openStatus(), holder_, document_->leafName);
    line(lines.main, true);
    line(lines.detail, false);
}

bool LibraryViewController::bringsForward() const
{
    // True only for an Open library held by this machine. The copy area then brings that library
    // forward instead of copying it, and the size notes and copy picture change to match.
    return document_ && document_->openStatus() == LibraryOpenState::Open && holder_.kind == LibraryHolder::Kind::ThisMachine;
}

std::vector<Label*> LibraryViewController::infoLines() const
{
    // Returns a copy of the list of pointers; the labels themselves stay owned by their layout.
    return infoLines_;
}

QWidget* LibraryViewController::imageRow(std::initializer_list<ImageView*> images)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kImageRowSpacing);
    // Stretches on both sides centre the pictures in the row.
    layout->addStretch(1);
    for (auto* image : images)
        layout->addWidget(image, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

QWidget* LibraryViewController::makeAreaStack(HighlightingView* area)
{
    auto* stack = new QWidget;
    // Puts a fresh widget, padded by kAreaInset, inside the area's content view, and returns that
    // widget for the caller to fill.
    embed(stack, area->contentView(), kAreaInset);
    return stack;
}

HighlightingView* LibraryViewController::cancelView()
{
    if (!cancelView_) {
        cancelView_ = new HighlightingView;
        auto* stack = verticalStack(makeAreaStack(cancelView_));
        auto* image = new ImageView("cancel");
        // The cancel picture is scaled to a set height rather than shown at its natural size.
        image->scaleToHeight(kCancelImageHeight);
        stack->addWidget(image, 0, Qt::AlignHCenter);
        stack->addWidget(centred(new Label(text("global.cancel"), true, false)));
        cancelView_->setAccessibleName(text("global.cancel"));
        stack->addStretch(1);
    }
    return cancelView_;
}

Label* LibraryViewController::corruptionWarningTextField()
{
    if (!corruptionWarningTextField_)
        corruptionWarningTextField_ = centred(new Label(text("dialog.corruptWarning"), false, false));
    return corruptionWarningTextField_;
}

QWidget* LibraryViewController::corruptionWarningView()
{
    if (!corruptionWarningView_) {
        corruptionWarningView_ = new QWidget;
        auto* stack = verticalStack(corruptionWarningView_);
        stack->addWidget(new ImageView("picto-alerte-white"), 0, Qt::AlignHCenter);
        stack->addWidget(corruptionWarningTextField());
    }
    return corruptionWarningView_;
}

HighlightingView* LibraryViewController::openOriginalView()
{
    if (!openOriginalView_) {
        openOriginalView_ = new HighlightingView;
        auto* stack = verticalStack(makeAreaStack(openOriginalView_));
        openOriginalArrow_ = new ImageView("open-in-off");
        stack->addWidget(imageRow({new ImageView("library"), openOriginalArrow_, new ImageView("fcpx")}));
        stack->addWidget(centred(new Label(text("dialog.tryToOpenInFCP"), true, false)));
        openOriginalView_->setAccessibleName(text("dialog.tryToOpenInFCP"));
        // Screen readers hear the corruption warning as the description of the open-original area,
        // which shows it under the caption.
        openOriginalView_->setAccessibleDescription(text("dialog.corruptWarning"));
        stack->addWidget(corruptionWarningView());
        stack->addStretch(1);
    }
    return openOriginalView_;
}

Label* LibraryViewController::isSmallInfoTextField()
{
    if (!isSmallInfoTextField_)
        isSmallInfoTextField_ =
            centred(new Label(text(bringsForward() ? "dialog.showInFCPNote" : "dialog.smallText"), false, false));
    return isSmallInfoTextField_;
}

Label* LibraryViewController::isBigInfoTextField()
{
    if (!isBigInfoTextField_)
        isBigInfoTextField_ = centred(new Label(QString(), false, false));
    return isBigInfoTextField_;
}

Label* LibraryViewController::useExternalsTipField()
{
    if (!useExternalsTipField_)
        useExternalsTipField_ = centred(new Label(text("dialog.bigTip"), false, true));
    return useExternalsTipField_;
}

QWidget* LibraryViewController::isBigInfoView()
{
    if (!isBigInfoView_) {
        isBigInfoView_ = new QWidget;
        auto* stack = verticalStack(isBigInfoView_);
        stack->addWidget(new ImageView("picto-alerte-white"), 0, Qt::AlignHCenter);
        stack->addWidget(isBigInfoTextField());
        stack->addWidget(useExternalsTipField());
    }
    return isBigInfoView_;
}

Label* LibraryViewController::copyFailedView()
{
    if (!copyFailedView_) {
        // Wrapping: it may also say what the failed copy left.
        copyFailedView_ = centred(new Label(text("dialog.copyError"), false, true));
        copyFailedView_->setTextColor(kFailureColor);
        copyFailedView_->hide();
    }
    return copyFailedView_;
}

QWidget* LibraryViewController::progressView()
{
    if (!progressView_) {
        progressView_ = new QWidget;
        auto* stack = verticalStack(progressView_);
        // This is where the progress bar gains its parent, which releases the destructor from
        // deleting it.
        stack->addWidget(progressIndicatorView_);
        stack->addWidget(centred(new Label(text("dialog.progressText"), false, false)));
        progressView_->hide();
    }
    return progressView_;
}

HighlightingView* LibraryViewController::openCopyView()
{
    if (!openCopyView_) {
        openCopyView_ = new HighlightingView;
        auto* stack = verticalStack(makeAreaStack(openCopyView_));
        openCopyArrow_ = new ImageView("open-in-off");
        // When the library is brought forward, no copy picture is made and openCopyCopy_ stays
        // null; the hover handler checks for this.
        if (bringsForward()) {
            stack->addWidget(imageRow({new ImageView("library"), openCopyArrow_, new ImageView("fcpx")}));
        } else {
            openCopyCopy_ = new ImageView("copie-off");
            stack->addWidget(imageRow({new ImageView("library"), openCopyCopy_, new ImageView("ephemeral"),
                                       openCopyArrow_, new ImageView("fcpx")}));
        }
        const char* caption = bringsForward() ? "dialog.showInFCP" : "dialog.openCopyInFCP";
        stack->addWidget(centred(new Label(text(caption), true, false)));
        openCopyView_->setAccessibleName(text(caption));
        // The size notes, progress and failure message share this stack; updateViews and
        // showSizeNote decide which of them show.
        stack->addWidget(isBigInfoView());
        stack->addWidget(isSmallInfoTextField());
        stack->addWidget(progressView());
        stack->addWidget(copyFailedView());
        stack->addStretch(1);
    }
    return openCopyView_;
}

QWidget* LibraryViewController::bottomView()
{
    if (!bottomView_) {
        bottomView_ = new QWidget;
        auto* row = new ProportionalRowLayout(bottomView_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(Palette::hairline);
        // An Unsure library gets three areas, with the two open areas sharing kUncertainAreaRatio;
        // otherwise there are two areas.
        if (document_->openStatus() == LibraryOpenState::Unsure) {
            row->addWidget(cancelView(), 1);
            row->addWidget(openOriginalView(), kUncertainAreaRatio);
            row->addWidget(openCopyView(), kUncertainAreaRatio);
        } else {
            row->addWidget(cancelView(), 1);
            row->addWidget(openCopyView(), kCopyAreaRatio);
        }
    }
    return bottomView_;
}

void LibraryViewController::setUpBehaviour()
{
    QPointer<LibraryViewController> weakSelf(this);
    // Sizes are handled on the main queue because they change widgets.
    disposeBag_ += document_->size().signal().observeOn(MainQueue::sharedPointer()).observeValues(
        [weakSelf](const std::uint64_t& size) {
            if (weakSelf)
                weakSelf->sizeChanged(size);
        });
    disposeBag_ += cancelView()->mouseDownSubject().signal().observeValues([weakSelf](TrackingView* const&) {
        if (weakSelf)
            weakSelf->cancelAction();
    });
    // The member is checked rather than the getter called, because the open-original area exists
    // only for Unsure libraries, and calling the getter would build it.
    if (openOriginalView_) {
        disposeBag_ += openOriginalView_->mouseDownSubject().signal().observeValues([weakSelf](TrackingView* const&) {
            if (weakSelf)
                weakSelf->document_->openLibraryInFCPX();
        });
        disposeBag_ += openOriginalView_->mouseEnteredSubject().signal().observeValues([weakSelf](const bool& in) {
            if (weakSelf)
                weakSelf->openOriginalArrow_->setImageName(in ? "open-in-on" : "open-in-off");
        });
    }
    disposeBag_ += openCopyView()->mouseDownSubject().signal().observeValues([weakSelf](TrackingView* const&) {
        if (!weakSelf)
            return;
        // The same press brings a library held here forward, and copies any other library.
        if (weakSelf->bringsForward())
            weakSelf->document_->openLibraryInFCPX();
        else
            weakSelf->copyAction();
    });
    disposeBag_ += openCopyView()->mouseEnteredSubject().signal().observeValues([weakSelf](const bool& in) {
        if (!weakSelf)
            return;
        // Null when the library is brought forward, because no copy picture was made then.
        if (weakSelf->openCopyCopy_)
            weakSelf->openCopyCopy_->setImageName(in ? "copie-on" : "copie-off");
        weakSelf->openCopyArrow_->setImageName(in ? "open-in-on" : "open-in-off");
    });
}

void LibraryViewController::sizeChanged(std::uint64_t size)
{
    isBigInfoTextField()->setText(formatted("dialog.bigText", {byteCountText(size).toStdString()}));
    // Strictly greater than the threshold, so a library exactly at kBigLibraryThreshold counts as
    // small.
    isBig_ = size > kBigLibraryThreshold;
    // While copying, the notes stay hidden behind the progress view; updateViews shows them again
    // when the copy ends.
    if (!isCopying_)
        showSizeNote();
    updateGeometry();
}

void LibraryViewController::showSizeNote()
{
    // Bringing the library forward copies nothing, whatever its size.
    const bool big = isBig_ && !bringsForward();
    isBigInfoView()->setVisible(big);
    isSmallInfoTextField()->setVisible(!big);
}

void LibraryViewController::cancelAction()
{
    // During a copy, Cancel stops the job and keeps the dialog open; otherwise Cancel closes the
    // document.
    if (copyDisposable_) {
        copyDisposable_->dispose();
        isCopying_ = false;
        updateViews();
        return;
    }
    document_->close();
}

void LibraryViewController::notifyWhenFreeAction()
{
    // Ignored while copying, so that closing the document cannot cut into a running copy.
    if (isCopying_)
        return;
    // Starts watching before closing, so the notice does not depend on the document staying alive.
    LibraryFreeNotifier::shared().watch(document_->fileURL());
    document_->close();
}

void LibraryViewController::copyAction()
{
    // A second press during a copy starts nothing.
    if (isCopying_)
        return;
    isCopying_ = true;
    // Reset before the first fraction arrives, so the bar does not show a previous copy's
    // progress.
    progressIndicatorView_->setValue(0);
    updateViews();
    QPointer<LibraryViewController> weakSelf(this);
    // Only a weak reference to the document is kept, so the completion handler does not keep it
    // alive.
    std::weak_ptr<LibraryDocument> weakDocument = document_;
    copyDisposable_ = LibraryCopyJob::copyFractions(document_, true).observeOn(MainQueue::sharedPointer()).observe({
        .next = [weakSelf](const double& fraction) {
            if (weakSelf)
                weakSelf->progressIndicatorView_->setValue(progressValue(fraction));
        },
        .failed = [weakSelf](const LibraryCopyJob::Failure& failure) {
            // Logged even when the view is gone, so the failure is always recorded.
            std::printf("%s\n%s\n", failure.reason.c_str(), errorName(failure.error));
            std::fflush(stdout);
            if (!weakSelf)
                return;
            QString says = text("dialog.copyError");
            // Only the file name of the path the failed copy left behind is shown in the message.
            if (failure.left)
                says += QStringLiteral(" ") + formatted("dialog.copyLeft", {failure.left->filename().string()});
            weakSelf->copyFailedView()->setText(says);
            weakSelf->copyFailedView()->show();
            weakSelf->isCopying_ = false;
            // The failure message stays visible after this: only a new copy hides it, through
            // updateViews' copying branch.
            weakSelf->updateViews();
        },
        .completed = [weakSelf, weakDocument] {
            // A finished copy has closed the document by now; one that never
            // began (the library had gone, and the user was told) leaves the
            // dialog as it was before the click.
            auto document = weakDocument.lock();
            // A document that is gone or closed means the copy finished, and the view is left
            // alone.
            if (!weakSelf || !document || document->isClosed())
                return;
            weakSelf->isCopying_ = false;
            weakSelf->updateViews();
        },
    });
}

void LibraryViewController::updateViews()
{
    if (isCopying_) {
        progressView()->show();
        isBigInfoView()->hide();
        isSmallInfoTextField()->hide();
        // Starting a new copy hides the previous failure message.
        copyFailedView()->hide();
    } else {
        progressView()->hide();
        showSizeNote();
        // Dropping the finished or disposed job means the next Cancel closes the document instead
        // of disposing an old job.
        copyDisposable_.reset();
    }
}

} // namespace tolvane
