// SPDX-License-Identifier: GPL-3.0-or-later
#include "serving/requestlog.h"

#include "common/regularfile.h"

bool RequestLog::open(const QString &fileName)
{
    m_file.setFileName(fileName);
    // A FIFO would hold the server before it listens, until something reads it.
    return openRegularFile(m_file, QIODevice::WriteOnly | QIODevice::Append);
}

void RequestLog::append(const QByteArray &line)
{
    if (!m_file.isOpen())
        return;
    QByteArray out;
    out.reserve(line.size() + 1);
    for (const char c : line) {
        const auto u = quint8(c);
        if (u < 0x20 || u == 0x7f)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    out += '\n';
    m_file.write(out);
    m_file.flush();
}
