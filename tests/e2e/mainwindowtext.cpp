// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e/mainwindowtext.h"

#include <algorithm>
#include <map>

// Sorts a flat list of accessible nodes into text rows, buttons and a status line, going by role
// and position on the screen, not by order in the list.
MainWindowText MainWindowText::of(const QList<AccessibleNode> &tree)
{
    MainWindowText out;
    std::map<int, std::map<int, QString>> rows;  // by top, then by left
    int statusTop = -1;
    for (const AccessibleNode &node : tree) {
        const QRect &r = node.extents;
        if (node.role == u"text") {
            // Boxes share a row only when their tops are equal to the pixel.
            rows[r.top()][r.left()] = node.text.trimmed();
        } else if (node.role == u"push button" && node.name.startsWith(u"Forecast for ")) {
            out.forecastButtons << r;
        } else if (node.role == u"push button" && node.name.startsWith(u"Warnings for ")) {
            out.warningButtons << r;
        } else if (node.role == u"label" && r.top() > statusTop) {
            // The status bar is the lowest label, below the column headings.
            statusTop = r.top();
            out.status = node.name;
        }
    }
    // The maps iterate in key order, so the row at top 40 comes before the one at 64, and left 10
    // before left 200.
    for (const auto &[top, fields] : rows) {
        QStringList row;
        for (const auto &[left, text] : fields)
            row << text;
        out.rows << row;
    }
    const auto byTop = [](const QRect &a, const QRect &b) { return a.top() < b.top(); };
    // Puts the buttons in the same downward order as the rows.
    std::sort(out.forecastButtons.begin(), out.forecastButtons.end(), byTop);
    std::sort(out.warningButtons.begin(), out.warningButtons.end(), byTop);
    return out;
}
