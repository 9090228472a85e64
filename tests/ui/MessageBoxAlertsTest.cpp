/*
 * Checks that showWarning shows a modal QMessageBox, sets both its main and informative texts as
 * plain text, and returns only after the box is dismissed. A zero-delay timer does the checking
 * from inside the box's modal loop.
 */
#include "ui/MessageBoxAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;

TEST(MessageBoxAlertsTest, AWarningIsAModalBoxOfPlainTextThatReturnsOnceDismissed)
{
    QString text;
    QString informative;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextFormat informativeFormat = Qt::AutoText;
    // A zero delay fires once the event loop runs, which happens inside showWarning's modal box,
    // so the box is already the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        text = box->text();
        informative = box->informativeText();
        format = box->textFormat();
        // The informative text lives in its own label, found by matching its text.
        for (auto* label : box->findChildren<QLabel*>()) {
            if (label->text() == informative)
                informativeFormat = label->textFormat();
        }
        box->button(QMessageBox::Ok)->click();
    });
    // The markup in the text shows that it is kept as typed rather than read as rich text.
    MessageBoxAlerts().showWarning("The library <b>x</b> is not available.", "It lies on “Media”.");
    EXPECT_EQ(text, QStringLiteral("The library <b>x</b> is not available."));
    EXPECT_EQ(informative, QStringLiteral("It lies on “Media”."));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(informativeFormat, Qt::PlainText);
}
