// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProcess>
#include <QSet>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"
#include "fixtures/pdfspool.h"

// The forecast of row 0 printed from the report window through the real printer dialog, three
// copies asked for there: three jobs reach the PDF queue.
class tst_E2ePrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void threeCopies();

private:
    Desktop m_desktop;
    LoggedServer m_server;
};

namespace {

QSet<QString> forecastPdfs()
{
    const QStringList pdfs = spooledPdfs(QStringLiteral("Forecast"));
    return QSet<QString>(pdfs.begin(), pdfs.end());
}

bool queueEmpty()
{
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), QStringLiteral("PDF")});
    return lpstat.waitForFinished(10000) && lpstat.exitCode() == 0 &&
           lpstat.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

void tst_E2ePrint::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2ePrint::threeCopies()
{
    const QSet<QString> before = forecastPdfs();
    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({QStringLiteral("BOSTON,MA")}));
    client.start(m_server.port());
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.windowAfterStartUp()) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);

    // Row 0's F button: 7560 twips from the left and 960 down in the client area, which with
    // one city is 1980 twips high under the menu bar; 15 twips to the pixel.
    const QRect frame = m_desktop.geometry(window);
    m_desktop.clickInWindow(window,
                            QPoint(7560 / 15 + 12, frame.height() - 1980 / 15 + 960 / 15 + 12));
    quint32 report = 0;
    QTRY_VERIFY_WITH_TIMEOUT((report = client.windowTitled(QStringLiteral("Forecast"))) != 0 &&
                                 m_desktop.isViewable(report),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(report), 10000);
    // The "Print" button at 480, 3840 twips.
    m_desktop.clickInWindow(report, QPoint(480 / 15 + 36, 3840 / 15 + 12));

    quint32 dialog = 0;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = client.windowTitled(QStringLiteral("Print"))) != 0 &&
                                 m_desktop.isViewable(dialog),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(dialog), 10000);
    // "&Options >>" unfolds the copies page, and the dialog grows.
    const int folded = m_desktop.geometry(dialog).height();
    m_desktop.key({QStringLiteral("alt+o")});
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.geometry(dialog).height() > folded, 10000);
    // Back from the printer's name through Cancel, Print, "Options <<", Reverse and Collate to
    // Copies; Return then presses the default button, Print.
    m_desktop.key({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                   QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                   QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                   QStringLiteral("ctrl+a"), QStringLiteral("3"), QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.isViewable(dialog), 10000);

    QTRY_COMPARE_WITH_TIMEOUT((forecastPdfs() - before).size(), 3, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(), 30000);
    QCOMPARE((forecastPdfs() - before).size(), 3);
}

QTEST_GUILESS_MAIN(tst_E2ePrint)
#include "tst_e2e_print.moc"
