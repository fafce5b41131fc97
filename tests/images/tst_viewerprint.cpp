// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "base/printseam.h"
#include "filebytes.h"
#include "fixtures/pdfspool.h"
#include "images/gifwriter.h"
#include "images/viewer.h"

// Prints through the CUPS queue "PDF" that the cups_setup fixture installs as the default.
class tst_ViewerPrint : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. If it fails, Qt Test skips them all.
    void initTestCase();
    void cleanup();
    void threeCopiesAreThreeJobs();

private:
    // Holds temp.gif and the rendered page.png, and is removed together with the test object.
    QTemporaryDir m_dir;
};

void tst_ViewerPrint::initTestCase()
{
    QCOMPARE(QPrinterInfo::defaultPrinterName(), QStringLiteral("PDF"));
}

void tst_ViewerPrint::cleanup()
{
    // The dialogs set by the test are lambdas that capture its locals by reference. Qt Test calls
    // cleanup even after a failed check has returned early, so no dangling lambda stays behind.
    seams::setPrintDialog({});
}

void tst_ViewerPrint::threeCopiesAreThreeJobs()
{
    const QString path = m_dir.filePath(QStringLiteral("temp.gif"));
    // Larger than the viewport in both directions, so the picture can fill the visible area with
    // green.
    QImage picture(900, 700, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QVERIFY(writeFileBytes(path, encodeGif(picture)));
    viewer *window = viewer::showPicture(path, QStringLiteral("US Surface Map"));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The fake dialog names the jobs, which keep the name they had when the dialog closed.
    const QString cancelled = uniqueJobTitle(QStringLiteral("viewercancel"));
    seams::setPrintDialog([&](QPrinter &printer, QWidget *) {
        printer.setDocName(cancelled);
        // Zero stands for a cancelled dialog: the last check of the test expects no spooled file
        // under this title.
        return 0;
    });
    window->findChild<QAction *>(QStringLiteral("mnuPrint"))->trigger();

    const QString title = uniqueJobTitle(QStringLiteral("viewerprint"));
    QString printerName;
    seams::setPrintDialog([&](QPrinter &printer, QWidget *) {
        printer.setDocName(title);
        // Read before the dialog changes anything but the job name, so it shows which printer was
        // preselected.
        printerName = printer.printerName();
        // The returned number is the copy count, and three copies must arrive as three separate
        // files.
        return 3;
    });
    window->findChild<QAction *>(QStringLiteral("mnuPrint"))->trigger();
    QCOMPARE(printerName, QStringLiteral("PDF"));

    // CUPS works in its own processes, so the files appear some time after trigger() returns. The
    // check is repeated for up to two minutes.
    QTRY_COMPARE_WITH_TIMEOUT(spooledPdfs(title).size(), 3, 120000);
    for (const QString &pdf : spooledPdfs(title)) {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(30000));
        const QString report = QString::fromLatin1(info.readAllStandardOutput());
        // The report has many lines, and the multiline option lets ^ and $ match at each of them.
        // One page per file rules out a single job holding all copies.
        QVERIFY2(report.contains(QRegularExpression(QStringLiteral("^Pages:\\s+1$"),
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(pdf + QLatin1Char('\n') + report));

        // The page shows the window's client area: the green picture beside the grey bars.
        const QString png = m_dir.filePath(QStringLiteral("page"));
        QProcess render;
        // With -singlefile the output is page.png without a page number, so each PDF overwrites
        // the picture of the one before.
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("24"), QStringLiteral("-singlefile"),
                      QStringLiteral("-png"), pdf, png});
        QVERIFY(render.waitForFinished(30000));
        const QImage page(png + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        // The limit below is 148 * 113 * 9 / 10 = 15051 pixels, so about a tenth of the area may
        // be lost to scaling and blurred edges.
        int green = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor colour = page.pixelColor(x, y);
                if (colour.green() > 200 && colour.red() < 60 && colour.blue() < 60)
                    ++green;
            }
        }
        // 24 dpi: the 594 x 452 pixel viewport (at 96 dpi) covers about 148 x 113 pixels.
        QVERIFY2(green > 148 * 113 * 9 / 10, qPrintable(QString::number(green)));
    }
    // Checked last, because the wait for the three later jobs also gave a wrongly sent first job
    // time to show up.
    QVERIFY(spooledPdfs(cancelled).isEmpty());
    delete window;
}

QTEST_MAIN(tst_ViewerPrint)
#include "tst_viewerprint.moc"
