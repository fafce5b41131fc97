// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/imagedownload.h"

#include <QLabel>
#include <QPushButton>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "common/filereplace.h"
#include "images/viewer.h"
#include "window/updatecycle.h"

ImageDownload::ImageDownload(UpdateCycle *cycle, QLabel *status, QPushButton *command2)
    : m_cycle(cycle), m_status(status), m_command2(command2)
{}

void ImageDownload::fetch(const QString &title, const QString &requestLine)
{
    AppState &s = app();
    m_running = true;
    s.ReceiveBuffer.clear();
    m_command2->setText(QStringLiteral("Stop"));
    s.ReportBusy = false;
    s.ImageBusy = true;
    s.RequestLabel = title;
    s.RequestLine = requestLine;
    m_cycle->RequestData(s.RequestLine, s.imageHost, m_cycle->pictureSocket());
    pumpUntil([&s] { return s.TransferDone; });
    if (programEnding())
        return;
    // A failed or stopped transfer, or an empty reply, leaves the last image in temp.gif: a
    // picture cut short by a limit is no picture.
    const bool fetched = s.ImageBusy && s.TransferCompleted;
    const bool completed = fetched && !s.ReceiveBuffer.isEmpty();
    const QString path = programFile(QStringLiteral("temp.gif"));
    // A picture that did not reach the disk whole keeps the last one; a temp.gif that is a link
    // is replaced, not written through.
    const bool written = completed && replaceFile(path, s.ReceiveBuffer, LinkHandling::ReplaceLink,
                                                  false) == FileReplace::Done;
    const bool wasBusy = s.ImageBusy;
    m_cycle->resetTransfer();
    if (wasBusy)
        m_status->setText(QStringLiteral("Complete"));
    m_command2->setText(QStringLiteral("Quit"));
    s.ImageBusy = false;
    m_running = false;
    if (!wasBusy)
        return;  // the status line already says why
    if (!fetched)
        m_status->setText(QStringLiteral("The image could not be fetched: ") + title);
    else if (!written || !viewer::showPicture(path, s.RequestLabel))
        m_status->setText(QStringLiteral("The image could not be shown: ") + title);
}
