// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "fakepeer.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "images/gifwriter.h"
#include "images/viewer.h"
#include "net/dssocket.h"
#include "prefs/preferences.h"
#include "window/form1.h"

// The image command of the main window against a loopback image server.
class tst_ImageDownload : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() before and cleanup() after each test function, and around each data row
    // of failures().
    void init();
    void cleanup();
    void menuItemDownloadsAndShows();
    void smallerAfterLarger();
    void failures_data();
    void failures();
    void linkedTempGif();
    void fifoTempGif();

private:
    // An unreadable file gives "<missing>", so it can't be mistaken for an empty one in a
    // comparison.
    QByteArray tempGif() const;
    viewer *openViewer() const;
    // One folder serves all the tests, so a file that init() doesn't remove or rewrite stays for
    // the next test.
    QTemporaryDir m_dir;
    FakePeer *m_peer = nullptr;
    Form1 *m_form = nullptr;
};

namespace {
QByteArray gif(int w, int h, Qt::GlobalColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return encodeGif(image);
}
}  // namespace

void tst_ImageDownload::init()
{
    // Comes first: it replaces the whole AppState, which would wipe a host and port set earlier.
    freshProgram(m_dir.path());
    QFile::remove(programFile("temp.gif"));
    QVERIFY(writeFileBytes(programFile("weather.ini"), " 0  0  0 \r\n 0 \r\n"));
    m_peer = new FakePeer;
    app().imageHost = "127.0.0.1";
    app().port = m_peer->port();
    m_form = new Form1;
    m_form->load(false);
}

void tst_ImageDownload::cleanup()
{
    // The viewer is a top-level window found by search; with none open this deletes null, which
    // does nothing.
    delete openViewer();
    delete m_form;
    delete m_peer;
    setProgramEnding(false);
}

QByteArray tst_ImageDownload::tempGif() const
{
    return fileBytes(programFile("temp.gif"));
}

viewer *tst_ImageDownload::openViewer() const
{
    // Returns the first match, so comparing two results shows reuse of the same window object.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<viewer *>(w))
            return v;
    return nullptr;
}

void tst_ImageDownload::menuItemDownloadsAndShows()
{
    // Bytes after the picture's end carry every value from 0 to 255 to the file unchanged.
    QByteArray served = gif(300, 200, Qt::blue);
    for (int c = 0; c < 256; ++c)
        served += char(c);
    // FakePeer looks a page up by the request line without its first four characters, "GET ", so
    // the key is the bare path.
    m_peer->pages["/upper_air/ua_300_comp.gif"] = served;
    QStringList captions;
    // FakePeer emits requested before it calls the handler, so the caption is read while the
    // download is still waiting for its reply.
    connect(m_peer, &FakePeer::requested, this,
            [&] { captions << m_form->findChild<QPushButton *>("Command2")->text(); });
    QAction *item = m_form->findChild<QAction *>("mnu300");
    QVERIFY(item);
    // Returns only when the transfer is over, so the checks below need no wait.
    item->trigger();
    QCOMPARE(m_peer->requests, QList<QByteArray>{"GET /upper_air/ua_300_comp.gif\r\n\r\n"});
    QCOMPARE(captions, QStringList{"Stop"});
    QCOMPARE(tempGif(), served);
    QCOMPARE(m_form->statusText(), QString("Complete"));
    QCOMPARE(m_form->findChild<QPushButton *>("Command2")->text(), QString("Quit"));
    QVERIFY(!app().ImageBusy && app().ReceiveBuffer.isEmpty());
    viewer *v = openViewer();
    QVERIFY(v);
    QCOMPARE(v->windowTitle(), QString("300 MB Map"));
    QVERIFY(v->isVisible());
}

void tst_ImageDownload::smallerAfterLarger()
{
    // The larger picture goes first, so that bytes or scroll ranges left over from it would show
    // up after the smaller one.
    const QByteArray large = gif(1600, 1200, Qt::red);
    const QByteArray small = gif(40, 30, Qt::green);
    m_peer->pages["/surface/sfc_map.gif"] = large;
    m_peer->pages["/surface/sfc_ne.gif"] = small;
    m_form->showImage("US Surface Map", "GET /surface/sfc_map.gif");
    viewer *first = openViewer();
    QVERIFY(first);
    m_form->showImage("New England Surface Map", "GET /surface/sfc_ne.gif");
    QCOMPARE(tempGif(), small);
    QCOMPARE(openViewer(), first);  // one viewer, reused
    QCOMPARE(first->windowTitle(), QString("New England Surface Map"));
    // The new picture's ranges are in force at once: it is smaller than the viewport.
    QVERIFY(first->scrollLayout().vertical.maximum <= 0);
}

void tst_ImageDownload::failures_data()
{
    // The kind picks the set-up in failures(); status and tempGif are the exact status text and
    // file content expected afterwards.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("tempGif");
    // This reply arrives whole, so it replaces temp.gif even though it can't be shown; in the
    // other rows the old file stays.
    QTest::newRow("not a picture")
        << "junk"
        << "The image could not be shown: 850 MB Map" << QByteArray("<HTML>404 Not Found</HTML>");
    // failures() has no branch for this kind: no page is stored for the path, so the peer closes
    // without sending a byte.
    QTest::newRow("empty reply") << "empty"
                                 << "The image could not be shown: 850 MB Map"
                                 << QByteArray("old picture");
    // The text is compared letter by letter, so its spelling must match the program's message.
    QTest::newRow("refused") << "refused"
                             << "Error connnecting to 127.0.0.1" << QByteArray("old picture");
    QTest::newRow("stopped") << "stop"
                             << "Stopped download." << QByteArray("old picture");
    // The first bytes of a picture, then silence until the idle limit ends the transfer.
    QTest::newRow("cut short") << "stall"
                               << "The image could not be fetched: 850 MB Map"
                               << QByteArray("old picture");
}

void tst_ImageDownload::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QFETCH(QByteArray, tempGif);
    // A successful download first, so that there is a viewer whose picture the failure must leave
    // alone.
    m_peer->pages["/upper_air/ua_500_comp.gif"] = gif(100, 100, Qt::yellow);
    m_form->showImage("500 MB Map", "GET /upper_air/ua_500_comp.gif");
    viewer *shown = openViewer();
    QVERIFY(shown);
    // Overwrites the downloaded picture with a marker that shows whether the failing download
    // touched the file.
    QVERIFY(writeFileBytes(programFile("temp.gif"), "old picture"));
    if (kind == "junk")
        m_peer->pages["/upper_air/ua_850_comp.gif"] = "<HTML>404 Not Found</HTML>";
    if (kind == "refused") {
        // The probe closes at the end of this block, before showImage() connects, so the port then
        // has no listener.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        app().port = probe.serverPort();
    }
    if (kind == "stall") {
        m_form->dsSocket2->setIdleLimitMs(300);
        // Unlike the default handler this one leaves the socket open, so only the idle limit, cut
        // to 300 ms here, ends the wait.
        m_peer->handler = [](QTcpSocket *socket, const QByteArray &) { socket->write("GIF89a"); };
    }
    if (kind == "stop") {
        m_peer->handler = [](QTcpSocket *socket, const QByteArray &) {
            socket->write("GIF89a");  // and nothing more
        };
        // The timer fires inside showImage(), about 50 ms after the request, when the handler has
        // already written its six bytes.
        connect(m_peer, &FakePeer::requested, this,
                [this] { QTimer::singleShot(50, m_form, &Form1::stopOrQuit); });
    }
    m_form->showImage("850 MB Map", "GET /upper_air/ua_850_comp.gif");
    QCOMPARE(m_form->statusText(), status);
    // The fetched column hides the method of the same name, hence this->.
    QCOMPARE(this->tempGif(), tempGif);
    QCOMPARE(m_form->findChild<QPushButton *>("Command2")->text(), QString("Quit"));
    // stopOrQuit() must have stopped the download, not ended the program.
    QVERIFY(!programEnding());
    // The viewer keeps the picture it had.
    QCOMPARE(openViewer(), shown);
    QCOMPARE(shown->windowTitle(), QString("500 MB Map"));
}

void tst_ImageDownload::linkedTempGif()
{
    // The picture replaces the link; the file it pointed to is not the program's to write.
    const QString other = m_dir.filePath("other.gif");
    QVERIFY(writeFileBytes(other, "someone else's file"));
    // The relative target resolves from the link's own folder, so it names the file just written.
    QVERIFY(QFile::link("other.gif", programFile("temp.gif")));
    const QByteArray picture = gif(20, 20, Qt::cyan);
    m_peer->pages["/radar/rad_comp.gif"] = picture;
    m_form->showImage("National Composite Radar image", "GET /radar/rad_comp.gif");
    QCOMPARE(m_form->statusText(), QString("Complete"));
    QCOMPARE(fileBytes(other), QByteArray("someone else's file"));
    // isFile() follows links, so isSymLink() is needed to tell a real file from a link to one.
    const QFileInfo temp(programFile("temp.gif"));
    QVERIFY(!temp.isSymLink());
    QVERIFY(temp.isFile());
    QCOMPARE(tempGif(), picture);
    QVERIFY(openViewer());
    // Hidden entries are listed too, so a leftover working file would also fail this.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"other.gif", "temp.gif", "weather.ini"}));
    QFile::remove(other);
}

void tst_ImageDownload::fifoTempGif()
{
    // Nothing reads the FIFO: opening it to write would wait for ever.
    const QByteArray fifo = QFile::encodeName(programFile("temp.gif"));
    // mkfifo fails if the name exists; init() has removed any earlier temp.gif.
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    // The picture itself is valid, so the failure comes from the FIFO in its place.
    m_peer->pages["/radar/rad_comp.gif"] = gif(20, 20, Qt::cyan);
    m_form->showImage("National Composite Radar image", "GET /radar/rad_comp.gif");
    QCOMPARE(m_form->statusText(),
             QString("The image could not be shown: National Composite Radar image"));
    QVERIFY(!openViewer());
    // Nor does the viewer wait on it.
    QVERIFY(!viewer::showPicture(programFile("temp.gif"), "National Composite Radar image"));
    struct stat st;
    // lstat looks at the entry itself, showing that the FIFO was neither replaced nor removed.
    QCOMPARE(lstat(fifo.constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QFile::remove(programFile("temp.gif"));
}

QTEST_MAIN(tst_ImageDownload)
#include "tst_imagedownload.moc"
