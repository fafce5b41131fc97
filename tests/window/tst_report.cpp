// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "base/printseam.h"
#include "filebytes.h"
#include "fixtures/pdfspool.h"
#include "freshprogram.h"
#include "prefs/preferences.h"
#include "window/form1.h"
#include "window/report.h"

using namespace Qt::StringLiterals;

// The F and W buttons, the forecast and warnings window, and its printing.
class tst_Report : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buttonsAppend();
    void boundedWhateverArrives_data();
    void boundedWhateverArrives();
    void printThreeCopies();

private:
    QTemporaryDir m_dir;
};

namespace {
QString normalised(const QString &text)
{
    QString t = text;
    t.replace(QChar::ParagraphSeparator, '\n').replace("\r\n", "\n").replace('\r', '\n');
    return t;
}
int pdfPages(const QString &pdf)
{
    QProcess info;
    info.start("pdfinfo", {pdf});
    info.waitForFinished(30000);
    const QString out = QString::fromLatin1(info.readAllStandardOutput());
    const QRegularExpression pages("^Pages:\\s+(\\d+)$", QRegularExpression::MultilineOption);
    return pages.match(out).captured(1).toInt();
}
}  // namespace

void tst_Report::init()
{
    freshProgram(m_dir.path());
    QVERIFY(writeFileBytes(programFile("weather.ini"),
                           " 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nDOVER,DE\r\n"));
}

void tst_Report::cleanup()
{
    seams::setPrintDialog({});
    delete report::current();
}

void tst_Report::buttonsAppend()
{
    Form1 form;
    form.load(false);
    app().ForecastText[0] = "Sunny.\r\n";
    app().WarningText[1] = "FLOOD WARNING\r\n";
    auto *f0 = form.findChild<QPushButton *>("Command3_0");
    auto *w1 = form.findChild<QPushButton *>("Command4_1");
    QPalette red = w1->palette();
    red.setColor(QPalette::Button, Qt::red);
    w1->setPalette(red);

    QTest::mouseClick(f0, Qt::LeftButton);
    QTest::mouseClick(f0, Qt::LeftButton);
    report *window = report::current();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString("Forecast"));
    QCOMPARE(normalised(window->text()), QString("Sunny.\nSunny.\n"));
    auto *box = window->findChild<QPlainTextEdit *>("txtText");
    QVERIFY(box->isReadOnly());
    QCOMPARE(box->textCursor().position(), 1);

    // W takes the red mark back and adds its text behind the forecast.
    QTest::mouseClick(w1, Qt::LeftButton);
    QCOMPARE(report::current(), window);
    QCOMPARE(window->windowTitle(), QString("Warnings"));
    QCOMPARE(normalised(window->text()), QString("Sunny.\nSunny.\nFLOOD WARNING\n"));
    QCOMPARE(w1->palette().color(QPalette::Button), form.palette().color(QPalette::Window));

    // Close discards the text: the next press opens an empty window.
    QTest::mouseClick(window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!report::current());
    QTest::mouseClick(f0, Qt::LeftButton);
    QCOMPARE(normalised(report::current()->text()), QString("Sunny.\n"));
}

void tst_Report::boundedWhateverArrives_data()
{
    QTest::addColumn<QString>("text");
    const qsizetype max = report::kMaxTextLength;
    // 15 MiB without a line end: Qt's layout of such a line takes time that grows with the
    // square of its length.
    QTest::newRow("one long line") << QString(15 * 1024 * 1024, u'x');
    QString lines;
    for (int i = 0; lines.size() < max + 100000; ++i)
        lines += QStringLiteral("LINE %1 OF A LONG WARNINGS PAGE\r\n").arg(i, 6);
    QTest::newRow("many lines") << lines;
    // The first press fits whole, the second is cut inside a line.
    QString half;
    while (half.size() < max / 2 + 1000)
        half += QStringLiteral("A LINE WITH A LONE CR\rAND A LONE LF\n");
    QTest::newRow("half the bound") << half;
}

void tst_Report::boundedWhateverArrives()
{
    QFETCH(QString, text);
    Form1 form;
    form.load(false);
    app().WarningText[0] = text;
    auto *w0 = form.findChild<QPushButton *>("Command4_0");
    for (int press = 0; press < 10; ++press) {
        QTest::mouseClick(w0, Qt::LeftButton);
        QCoreApplication::processEvents();  // the window answers: its layout is done
        report *window = report::current();
        QVERIFY(window);
        QVERIFY(window->text().size() <= report::kMaxTextLength);
    }
    report *window = report::current();
    QCOMPARE(window->windowTitle(), QString("Warnings"));
    QCOMPARE(window->findChild<QPlainTextEdit *>("txtText")->textCursor().position(), 1);
    const QString held = window->text();
    QVERIFY(held.endsWith(u"\n(cut)\n"_s));
    QCOMPARE(held.count(u"(cut)"_s), 1);
    // What is kept is the start of the text, in lines no longer than the window lays out at once.
    const QStringList heldLines = held.chopped(7).split(u'\n');
    QString start;
    for (const QString &line : heldLines) {
        QVERIFY(line.size() <= report::kLongestLine);
        start += line;
    }
    QString original = text.repeated(qMin<qsizetype>(10, report::kMaxTextLength / text.size() + 2));
    original.remove(u'\r').remove(u'\n');
    QVERIFY(original.startsWith(start));
    QVERIFY(start.size() > report::kMaxTextLength / 2);
}

void tst_Report::printThreeCopies()
{
    QCOMPARE(QPrinterInfo::defaultPrinterName(), QString("PDF"));
    QString body;
    for (int i = 1; i <= 120; ++i)
        body += QString("Line %1 of the forecast.\r\n").arg(i);
    report *window = report::append("Forecast", body);

    const QString cancelled = uniqueJobTitle("reportcancel");
    seams::setPrintDialog([&](QPrinter &printer, QWidget *) {
        printer.setDocName(cancelled);
        return 0;
    });
    QTest::mouseClick(window->findChild<QPushButton *>("Command2"), Qt::LeftButton);

    const QString title = uniqueJobTitle("reportprint");
    seams::setPrintDialog([&](QPrinter &printer, QWidget *) {
        printer.setDocName(title);
        printer.setCopyCount(3);  // as the real dialog leaves it
        return 3;
    });
    QTest::mouseClick(window->findChild<QPushButton *>("Command2"), Qt::LeftButton);

    // The same text printed to a local PDF on the queue's paper gives the page count of one
    // whole copy; the queue's PDFs hold their text as pictures of glyphs, so pages are compared.
    QPrinter local;
    const QPageLayout layout = local.pageLayout();
    local.setOutputFormat(QPrinter::PdfFormat);
    local.setPageLayout(layout);
    const QString localPdf = m_dir.filePath("local.pdf");
    local.setOutputFileName(localPdf);
    QTextDocument(window->text()).print(&local);
    const int pagesPerCopy = pdfPages(localPdf);
    QVERIFY(pagesPerCopy >= 2);
    QProcess text;
    text.start("pdftotext", {localPdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString out = QString::fromLatin1(text.readAllStandardOutput());
    QVERIFY(out.contains("Line 1 of the forecast.") && out.contains("Line 120 of the forecast."));

    QTRY_COMPARE_WITH_TIMEOUT(spooledPdfs(title).size(), 3, 120000);
    for (const QString &pdf : spooledPdfs(title))
        QCOMPARE(pdfPages(pdf), pagesPerCopy);
    QVERIFY(spooledPdfs(cancelled).isEmpty());
}

QTEST_MAIN(tst_Report)
#include "tst_report.moc"
