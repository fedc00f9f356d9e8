#pragma once

#include "adminlogic/ToolbarButton.h"

#include <functional>

class QToolBar;

// Fills a window's toolbar with its buttons: caption under the image (the
// one IconManager gives the key), tool tip, the key as the action's object
// name and as its "key" property. A pressed button calls onKey with its key
// in lower case.
void FillToolbar(
    QToolBar *bar, const QList<ToolbarButton> &buttons, std::function<void(const QString &)> onKey);

// The captions and tool tips of a toolbar's buttons as given: a caption
// keeps a trailing "..." (a tool button drops it unless its text is set
// explicitly), and a button without a tool tip of its own shows none (a tool
// button would repeat its caption).
void ShowToolbarTextsAsGiven(QToolBar *bar);
