// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QPrinter;
class QWidget;

namespace seams {

/// Shows the printer dialog for printer. Returns the number of copies asked for, or 0 when the
/// dialog was cancelled. The printer is left set to one copy, so that each job the caller
/// starts prints once and N copies come out as N jobs, not N jobs of N copies.
int printDialog(QPrinter &printer, QWidget *parent);

using PrintDialogFn = std::function<int(QPrinter &, QWidget *)>;
/// Installs a fake dialog (tests); returns the previous one. An empty function is the real one.
PrintDialogFn setPrintDialog(PrintDialogFn fn);

}  // namespace seams
