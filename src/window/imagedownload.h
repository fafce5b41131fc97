// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class UpdateCycle;

// The download of one picture of the "Weather &Images" menu into temp.gif, through the
// transfer the update cycle runs, and its showing in the viewer.
class ImageDownload
{
public:
    /// Downloads through cycle's picture socket; status and command2 show the progress.
    ImageDownload(UpdateCycle *cycle, QLabel *status, QPushButton *command2);

    /// Fetches requestLine from the picture host and shows it under title; returns at its end.
    void fetch(const QString &title, const QString &requestLine);
    /// Whether a download runs now.
    bool running() const { return m_running; }

private:
    UpdateCycle *m_cycle;
    QLabel *m_status;
    QPushButton *m_command2;
    bool m_running = false;
};
