// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "base/modalwindows.h"
#include "window/frmabout.h"

// Checks the about box while it really runs modally: its text, size, flags and place, the ways to
// close it, and that a minimized modal window comes back. A modal call blocks, so each test queues
// its probing on a zero timer before the dialog opens, and the timer fires in the dialog's own
// event loop. whileShown() wraps that pattern for the tests that go through frmAbout::showAbout();
// the others call exec() on a dialog of their own. Several results are kept in locals and verified
// only after the modal call has returned.
class tst_frmAbout : public QObject
{
    Q_OBJECT

private slots:
    void keyCloses_data();
    void keyCloses();
    void buttonCloses();
    void contents();
    void centredOnScreenNotOnParent();
    void closeControlActsAsOk();
    void minimizedBoxComesBack();
    void raiseModalWindowsRestoresThem();
    void minimizedModalWindowComesBack();

private:
    // Runs check on the about box once it is shown modally, then closes it with close.
    void whileShown(const std::function<void(frmAbout *)> &check,
                    const std::function<void(frmAbout *)> &close);
};

// The lambdas may use this function's locals by reference because showAbout() has not returned
// while they run. A failed check leaves only its own lambda, so close still runs and the box does
// not stay open.
void tst_frmAbout::whileShown(const std::function<void(frmAbout *)> &check,
                              const std::function<void(frmAbout *)> &close)
{
    QWidget parent;
    parent.setGeometry(30, 40, 300, 200);
    parent.show();
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
        if (!box)
            return;
        ran = true;
        check(box);
        close(box);
    });
    // Should the box not close, the test fails instead of hanging.
    bool forced = false;
    // Ten seconds is longer than the five that minimizedBoxComesBack() may spend inside check, so
    // a slow but working case is not forced shut.
    QTimer fallback;
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, this, [&forced] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            forced = true;
            modal->close();
        }
    });
    fallback.start(10000);
    frmAbout::showAbout(QStringLiteral("1.1"), &parent);
    // Without this, a box that never became the active modal widget would pass, as check would
    // simply not have been called.
    QVERIFY(ran);
    QVERIFY(!forced);
    QVERIFY(!QApplication::activeModalWidget());
    // A box that was merely hidden on closing would still hang on parent as a child.
    QVERIFY(parent.findChildren<frmAbout *>().isEmpty());
}

void tst_frmAbout::keyCloses_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void tst_frmAbout::keyCloses()
{
    QFETCH(int, key);
    // Application-modal: the main window takes no input while the box is open.
    whileShown([](frmAbout *box) { QCOMPARE(box->windowModality(), Qt::ApplicationModal); },
               [key](frmAbout *box) { QTest::keyClick(box, Qt::Key(key)); });
}

void tst_frmAbout::buttonCloses()
{
    whileShown([](frmAbout *) {},
               [](frmAbout *box) {
                   QTest::mouseClick(box->findChild<QPushButton *>("cmdAbout"), Qt::LeftButton);
               });
}

void tst_frmAbout::contents()
{
    whileShown(
        [](frmAbout *box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("About Nimbrel"));
            QCOMPARE(box->size(), QSize(470, 217));
            // Equal limits mean the user cannot resize the box.
            QCOMPARE(box->minimumSize(), box->maximumSize());
            const Qt::WindowFlags flags = box->windowFlags();
            QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
            QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
            QVERIFY(!(flags & Qt::WindowSystemMenuHint));
            QVERIFY(box->findChild<QWidget *>("fraAbout"));

            auto *lblAbout = box->findChild<QLabel *>("lblAbout");
            const QStringList lines = lblAbout->text().split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.at(0), QStringLiteral("Nimbrel, Version 1.1"));
            QVERIFY(lines.at(1).startsWith(QStringLiteral("Copyright")));
            QVERIFY(!lblAbout->text().contains(QLatin1Char('\r')));
            QCOMPARE(lblAbout->palette().color(QPalette::WindowText), QColor(0, 0, 255));

            // The release date, then the credit with the note that the program is free, then
            // the contact line, all shown whole.
            auto *lbl2About = box->findChild<QLabel *>("lbl2About");
            const QStringList more = lbl2About->text().split(QLatin1Char('\n'));
            QCOMPARE(more.size(), 3);
            QCOMPARE(more.at(0), QStringLiteral("Released 22 December 2026."));
            QVERIFY(more.at(1).contains(QStringLiteral("free software")));
            QVERIFY(!lbl2About->text().contains(QLatin1Char('\r')));
            // heightForWidth() is the height the wrapped text needs at the label's present width;
            // if it were more than the label has, the last line would be cut off.
            QVERIFY(lbl2About->heightForWidth(lbl2About->width()) <= lbl2About->height());
            const QString shot = QDir::current().absoluteFilePath("frmabout.png");
            QVERIFY(box->grab().save(shot));
            qInfo("The about box: %s", qPrintable(shot));

            auto *image = box->findChild<QLabel *>("Image1");
            // Measured in device-independent pixels, so a 64 x 64 pixmap with a ratio of 2 also
            // counts as 32 x 32.
            QCOMPARE(image->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));

            auto *ok = box->findChild<QPushButton *>("cmdAbout");
            QCOMPARE(ok->text(), QStringLiteral("OK"));
            QVERIFY(ok->isDefault());
        },
        [](frmAbout *box) { QTest::keyClick(box, Qt::Key_Escape); });
}

void tst_frmAbout::centredOnScreenNotOnParent()
{
    whileShown(
        [](frmAbout *box) {
            const QRect screen = box->screen()->geometry();
            // On a 1920 x 1080 screen the 470 x 217 box belongs at 960 - 235 = 725 and 540 - 108 =
            // 432. Centred on the parent it would be at 30 + 150 - 235 = -55, far outside the one
            // pixel allowed for rounding.
            QVERIFY(qAbs(box->x() - (screen.width() / 2 - box->width() / 2)) <= 1);
            QVERIFY(qAbs(box->y() - (screen.height() / 2 - box->height() / 2)) <= 1);
        },
        [](frmAbout *box) { QTest::keyClick(box, Qt::Key_Enter); });
}

void tst_frmAbout::closeControlActsAsOk()
{
    // The close button a window manager adds all the same, and Esc, leave as OK does.
    for (const bool key : {false, true}) {
        frmAbout box;
        QTimer::singleShot(0, &box, [&box, key] {
            if (key)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.close();
        });
        // A plain QDialog returns Rejected for both ways out, so Accepted has to come from the
        // box's own handling.
        QCOMPARE(box.exec(), int(QDialog::Accepted));
    }
}

void tst_frmAbout::minimizedBoxComesBack()
{
    bool cameBack = false;
    whileShown(
        [&cameBack](frmAbout *box) {
            box->showMinimized();
            // Waiting runs the event loop, and nothing in this test restores the box, so it must
            // come back by itself.
            cameBack = QTest::qWaitFor([box] { return !box->isMinimized(); }, 5000);
        },
        [](frmAbout *box) { QTest::keyClick(box, Qt::Key_Enter); });
    QVERIFY(cameBack);
}

void tst_frmAbout::raiseModalWindowsRestoresThem()
{
    QWidget main;
    main.show();
    QDialog hidden;
    hidden.setModal(true);
    bool restored = false;
    bool active = false;
    QTimer::singleShot(0, &hidden, [&] {
        hidden.showMinimized();
        main.activateWindow();
        raiseModalWindows();
        // Read before any further events are run, so the restoring is the work of the call just
        // above and not of something later.
        restored = !hidden.isMinimized() && hidden.isVisible();
        // Activation is granted by the window system some time after it is asked for, hence the
        // wait.
        active = QTest::qWaitFor([&] { return QApplication::activeWindow() == &hidden; }, 5000);
        hidden.accept();
    });
    hidden.exec();
    QVERIFY(restored);
    QVERIFY(active);
}

void tst_frmAbout::minimizedModalWindowComesBack()
{
    // Any modal window of the program, as a message box is.
    QDialog box;
    bool cameBack = false;
    QTimer::singleShot(0, &box, [&] {
        box.showMinimized();
        // Here raiseModalWindows() is not called, unlike in the test above. accept() follows
        // whether or not the wait succeeds, so exec() ends either way.
        cameBack = QTest::qWaitFor([&] { return !box.isMinimized(); }, 5000);
        box.accept();
    });
    box.exec();
    QVERIFY(cameBack);
}

QTEST_MAIN(tst_frmAbout)
#include "tst_frmabout.moc"
