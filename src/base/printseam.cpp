// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/printseam.h"

#include <utility>

#include <QPrintDialog>
#include <QPrinter>

namespace seams {
namespace {
// Asks for a copy count through an installed function or, while that is empty, Qt's own dialog.
PrintDialogFn &dialogFn()
{
    static PrintDialogFn fn;
    return fn;
}
}  // namespace

int printDialog(QPrinter &printer, QWidget *parent)
{
    int copies = 0;
    if (dialogFn()) {
        copies = dialogFn()(printer, parent);
    } else {
        QPrintDialog dialog(&printer, parent);
        if (dialog.exec() != QDialog::Accepted)
            return 0;
        copies = printer.copyCount();
    }
    // Only after the count is read: for 3 copies, 3 is returned and the printer left at 1.
    printer.setCopyCount(1);
    return copies;
}

PrintDialogFn setPrintDialog(PrintDialogFn fn)
{
    return std::exchange(dialogFn(), std::move(fn));
}

}  // namespace seams
