// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QPalette>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "base/seams.h"
#include "fakepeer.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "window/form1.h"

// What the update cycle tests share: a fresh program in a folder of its own, the beeps
// counted, weather.ini written, Boston's pages served, and a row read back from the window.
class CycleFixture : public QObject
{
protected:
    // The start of each test case.
    void freshCycle()
    {
        freshProgram(m_dir.path());
        m_beeps = 0;
        seams::setBeep([this] { ++m_beeps; });
        seams::setMessageBox(
            [](const QString &text) { QFAIL(qPrintable("message box: " + text)); });
    }

    void writePreferences(const QByteArray &bytes)
    {
        QVERIFY(writeFileBytes(programFile("weather.ini"), bytes));
    }

    // Boston, its pages and a warning in force, served by peer.
    void serveBostonUnderWarnings(FakePeer &peer);

    QString text(Form1 &form, int column, int row)
    {
        auto *box = form.findChild<QLineEdit *>(QString("Text%1_%2").arg(column).arg(row));
        return box ? box->text() : QString("<missing>");
    }

    QStringList row(Form1 &form, int i)
    {
        QStringList fields;
        for (int k = 1; k <= 7; ++k)
            fields << text(form, k, i);
        return fields;
    }

    QColor wColour(Form1 &form, int row)
    {
        return form.findChild<QPushButton *>(QString("Command4_%1").arg(row))
            ->palette()
            .color(QPalette::Button);
    }

    QTemporaryDir m_dir;
    int m_beeps = 0;
};

inline QByteArray hourlyPage(const QList<QByteArray> &lines)
{
    QByteArray page =
        "<HTML><HEAD><TITLE>Hourly</TITLE></HEAD><BODY><PRE>\n"
        "CITY          SKY/WX    TMP  DP  RH  WIND    PRES     REMARKS\n";
    for (const QByteArray &line : lines)
        page += line + "\n";
    return page + "</PRE></BODY></HTML>\n";
}

inline const QByteArray kBoston = "BOSTON        CLOUDY     45   30  56  NE10    30.12F    FOG";
inline const QByteArray kBostonRain = "BOSTON        RAIN       41   38  90  E15     29.88F";
inline const QByteArray kProvidence = "PROVIDENCE    NOT AVBL";
// Columns 1-4 of an Alaska line hold no field but must not be blank: the conversion strips
// the blanks that begin a line.
inline const QByteArray kAnchorage =
    "PANCANCHORAGE       LGT SNOW           12  85  N5        29.92R  ";

inline void CycleFixture::serveBostonUnderWarnings(FakePeer &peer)
{
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair and mild.<BR>";
    peer.pages["/iwin/MA/allwarnings.html"] = "<H1>FLOOD WARNING</H1>until noon<BR>";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
}
