#pragma once

#include <QString>

class QWidget;

namespace tolvane {

// Every tooltip of the interface, shown as the plain text it is. Qt takes a
// tooltip that looks like markup for rich text, draws its tags and loads what
// an <img> names (a device or a pipe as well as a picture), and the names and
// paths of libraries are anyone's choice who can make a folder on a share.
class PlainToolTip {
public:
    static void set(QWidget* widget, const QString& text);
    // What Qt is given for `text`: rich text that reads as `text`, spaces and
    // line breaks kept; empty for an empty text, which means no tooltip.
    static QString markup(const QString& text);
};

} // namespace tolvane
