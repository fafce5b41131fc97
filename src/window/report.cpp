// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/report.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "base/printseam.h"
#include "base/twips.h"

namespace {
// Keeps at most one text window for append to fill: it creates the window when none is open,
// passes the new text through fitted, which evens out line ends, breaks long lines and stops at
// the remaining room, and inserts the result at the end. Closing the window deletes it, which sets
// this QPointer back to null, so the next append starts with an empty window and its full room.
// Printing works on a plain-text copy of what the window holds.
QPointer<report> g_report;
using twips::px;

const QString cutMark = QStringLiteral("(cut)\n");

// The text as the window holds it: each CR LF, CR or LF one line end, lines longer than
// kLongestLine broken into pieces (column is where the window's last line ends). Stops after
// room characters and says whether anything was left out.
QString fitted(QStringView text, qsizetype room, qsizetype column, bool &cut)
{
    QString out;
    out.reserve(qMin(text.size(), room));
    cut = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            c = u'\n';
        }
        const bool lineEnd = c == u'\n';
        // Tested before the character goes in: a line of exactly 4096 characters followed by its
        // own line end gets no extra break, while a 4097th character starts a new piece.
        if (!lineEnd && column == report::kLongestLine) {
            // An inserted break uses up room as the text itself does.
            if (out.size() == room) {
                cut = true;
                break;
            }
            out += u'\n';
            column = 0;
        }
        if (out.size() == room) {
            cut = true;
            break;
        }
        out += c;
        column = lineEnd ? 0 : column + 1;
    }
    return out;
}
}  // namespace

report::report(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("report"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Current Conditions"));
    setGeometry(px(1320), px(1980), px(7680), px(4545));
    setFixedSize(px(7680), px(4545));

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtText"));
    m_text->setAccessibleName(QStringLiteral("Forecast and warnings text"));
    m_text->verticalScrollBar()->setAccessibleName(QStringLiteral("Scroll the text up and down"));
    m_text->horizontalScrollBar()->setAccessibleName(QStringLiteral("Scroll the text sideways"));
    m_text->setReadOnly(true);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setGeometry(0, 0, px(7695), px(3495));

    auto *print = new QPushButton(QStringLiteral("Print"), this);
    print->setObjectName(QStringLiteral("Command2"));
    print->setGeometry(px(480), px(3840), px(1095), px(375));
    connect(print, &QPushButton::clicked, this, &report::PrintReport);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Command1"));
    close->setGeometry(px(6120), px(3840), px(1095), px(375));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

report *report::current()
{
    return g_report;
}

report *report::append(const QString &caption, const QString &text)
{
    if (!g_report)
        g_report = new report;
    report *r = g_report;
    r->show();
    r->raise();
    r->setWindowTitle(caption);
    QTextDocument *document = r->m_text->document();
    // Qt counts a final block separator even in an empty document, so an empty window holds 1 - 1
    // = 0 and has room for 2097152 - 7 = 2097145 characters.
    const qsizetype held = document->characterCount() - 1;
    const qsizetype column = document->lastBlock().length() - 1;
    // The last characters are kept for the mark, so that a cut is always said.
    const qsizetype room = kMaxTextLength - (cutMark.size() + 1) - held;
    bool cut = false;
    // Once the mark is in, room is -6 or -7; raised to 0, it makes fitted return nothing.
    QString added = fitted(text, qMax<qsizetype>(0, room), column, cut);
    if (cut && !r->m_cut) {
        // With nothing added, the window's own last line decides whether the mark needs a line end
        // before it.
        const bool atLineStart = added.isEmpty() ? column == 0 : added.endsWith(u'\n');
        added += (atLineStart ? QString() : QStringLiteral("\n")) + cutMark;
        r->m_cut = true;
    }
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(added);
    // Near the start, so that the view returns to the top after an append; the minimum gives
    // position 0 in an empty document.
    cursor.setPosition(qMin(1, r->m_text->document()->characterCount() - 1));
    r->m_text->setTextCursor(cursor);
    r->m_text->ensureCursorVisible();
    return r;
}

QString report::text() const
{
    return m_text->toPlainText();
}

void report::PrintReport()
{
    QPrinter printer;
    const int copies = seams::printDialog(printer, this);
    const QString body = m_text->toPlainText();
    if (printer.docName().isEmpty())
        printer.setDocName(windowTitle());
    // A count below 1 prints nothing.
    for (int copy = 1; copy <= copies; ++copy) {
        // Each copy is its own job, so the queue shows them one by one.
        QTextDocument document(body);
        document.print(&printer);
        // A failed or aborted job ends the run, and the remaining copies are not tried.
        if (printer.printerState() == QPrinter::Error ||
            printer.printerState() == QPrinter::Aborted)
            return;
    }
}
