// SPDX-License-Identifier: GPL-3.0-or-later
#include <climits>

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "base/appstate.h"
#include "base/twips.h"
#include "freshprogram.h"
#include "window/form1.h"

// The main window's column headings in both unit settings: each shows its text whole, none
// runs into another, a row box or a button, and a screenshot of them is kept for the eye.
class tst_Headings : public QObject
{
    Q_OBJECT
private slots:
    void init() { freshProgram(m_dir.path()); }
    void pageUnitsAsDesigned();
    void fitAndStandApart_data();
    void fitAndStandApart();
    void screenshotTable();

private:
    QTemporaryDir m_dir;
};

namespace {

// Whatever the window shows above row 0 that is no button and no status line: the headings.
QList<QLabel *> headings(Form1 &form)
{
    QList<QLabel *> labels;
    for (QLabel *label : form.findChildren<QLabel *>())
        if (label->objectName() != "Picture1" && label->isVisibleTo(&form))
            labels << label;
    return labels;
}

QRect inClient(Form1 &form, QWidget *w)
{
    return QRect(w->mapTo(form.centralWidget(), QPoint(0, 0)), w->size());
}

// The narrowest room between two headings side by side on one line.
int narrowestGap(Form1 &form, const QList<QLabel *> &labels)
{
    int narrowest = INT_MAX;
    for (QLabel *a : labels) {
        for (QLabel *b : labels) {
            const QRect ra = inClient(form, a);
            const QRect rb = inClient(form, b);
            if (a != b && ra.top() <= rb.bottom() && rb.top() <= ra.bottom() &&
                ra.left() < rb.left())
                narrowest = qMin(narrowest, rb.left() - ra.right() - 1);
        }
    }
    return narrowest;
}

// The right end a heading must stay within: the next column's box, or the last box's end.
int columnLimit(Form1 &form, const QRect &heading)
{
    QList<QRect> boxes;
    for (int k = 1; k <= 7; ++k)
        boxes << inClient(form, form.findChild<QLineEdit *>(QString("Text%1_0").arg(k)));
    for (int k = 0; k < 6; ++k)
        if (heading.left() < boxes.at(k + 1).left())
            return boxes.at(k + 1).left();
    return boxes.last().right() + 1;
}

}  // namespace

void tst_Headings::pageUnitsAsDesigned()
{
    app().units = Units::Us;
    Form1 form;
    const QStringList texts{"City", "Weather", "Temp", "Dewpt", "RH", "Wind", "Press"};
    const int lefts[7] = {840, 2160, 3360, 3960, 4680, 5400, 6480};
    QCOMPARE(headings(form).size(), 7);
    for (int k = 0; k < 7; ++k) {
        auto *label = form.findChild<QLabel *>(QString("Label%1").arg(k + 1));
        QVERIFY(label);
        QCOMPARE(label->text(), texts.at(k));
        QCOMPARE(label->pos(), QPoint(lefts[k] / 15, 720 / 15));
        QVERIFY(label->font().bold() && label->font().underline());
        QCOMPARE(label->font().pointSizeF(), 8.25);
    }
}

void tst_Headings::fitAndStandApart_data()
{
    QTest::addColumn<bool>("metric");
    QTest::newRow("us") << false;
    QTest::newRow("metric") << true;
}

void tst_Headings::fitAndStandApart()
{
    QFETCH(bool, metric);
    // The design's spacing: the page units' headings stand this far apart at the least.
    int designGap = 0;
    {
        app().units = Units::Us;
        Form1 us;
        designGap = narrowestGap(us, headings(us));
    }
    QVERIFY(designGap > QFontMetrics(twips::sansFont(8.25, true)).horizontalAdvance(u' '));
    app().units = metric ? Units::Metric : Units::Us;
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QList<QLabel *> labels = headings(form);
    QVERIFY(labels.size() >= 7);

    const QRect row0 = inClient(form, form.findChild<QLineEdit *>("Text1_0"));
    QList<QRect> obstacles;  // what a heading must keep clear of
    for (const char *name : {"Command1", "Command2", "Command3_0", "Command4_0"})
        obstacles << inClient(form, form.findChild<QPushButton *>(name));
    for (int k = 1; k <= 7; ++k)
        obstacles << inClient(form, form.findChild<QLineEdit *>(QString("Text%1_0").arg(k)));

    for (QLabel *label : labels) {
        const QRect box = inClient(form, label);
        const QFontMetrics fm(label->font());
        QVERIFY2(fm.horizontalAdvance(label->text()) <= box.width(), qPrintable(label->text()));
        QVERIFY2(fm.height() <= box.height(), qPrintable(label->text()));
        QVERIFY2(form.centralWidget()->rect().contains(box), qPrintable(label->text()));
        QVERIFY2(box.bottom() < row0.top(), qPrintable(label->text()));
        QVERIFY2(box.right() < columnLimit(form, box),
                 qPrintable(QString("%1 ends at %2, its column at %3")
                                .arg(label->text())
                                .arg(box.right())
                                .arg(columnLimit(form, box))));
        for (const QRect &o : obstacles)
            QVERIFY2(!box.intersects(o), qPrintable(label->text()));
    }
    for (QLabel *a : labels)
        for (QLabel *b : labels)
            QVERIFY2(a == b || !inClient(form, a).intersects(inClient(form, b)),
                     qPrintable(a->text() + " / " + b->text()));
    const int gap = narrowestGap(form, labels);
    QVERIFY2(gap >= designGap, qPrintable(QString("%1 px apart").arg(gap)));
}

// The band from the buttons' foot to row 0's, in the page's units over the metric ones, for
// the eye.
void tst_Headings::screenshotTable()
{
    QList<QImage> shots;
    for (Units units : {Units::Us, Units::Metric}) {
        app().units = units;
        Form1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect top = inClient(form, form.findChild<QPushButton *>("Command1"));
        const QRect row0 = inClient(form, form.findChild<QLineEdit *>("Text1_0"));
        const QRect f = inClient(form, form.findChild<QPushButton *>("Command3_0"));
        shots << form.centralWidget()
                     ->grab(QRect(QPoint(0, top.bottom() + 1), QPoint(f.left() - 1, row0.bottom())))
                     .toImage();
    }
    QImage table(shots.at(0).width(), shots.at(0).height() + 1 + shots.at(1).height(),
                 QImage::Format_RGB32);
    table.fill(Qt::black);  // the line between the two
    QPainter painter(&table);
    painter.drawImage(0, 0, shots.at(0));
    painter.drawImage(0, shots.at(0).height() + 1, shots.at(1));
    painter.end();
    const QString shot = QDir::current().absoluteFilePath("headings-us-over-metric.png");
    QVERIFY(table.save(shot));
    qInfo("screenshot: %s", qPrintable(shot));
}

QTEST_MAIN(tst_Headings)
#include "tst_headings.moc"
