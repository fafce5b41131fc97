// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QImage>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"

namespace {

// The bits of _MOTIF_WM_HINTS that matter here.
constexpr quint32 kHintsFunctions = 0x1;
constexpr quint32 kFunctionMinimize = 0x8;
constexpr quint32 kFunctionMaximize = 0x10;
constexpr quint32 kDecorMenu = 0x10;
constexpr quint32 kDecorMinimize = 0x20;
constexpr quint32 kDecorMaximize = 0x40;

}  // namespace

// The about box as the window manager sees it: openbox offers no way to minimize or maximize
// it and gives it no control menu, so the modal box cannot be put where the user cannot reach
// it; if it is minimized all the same it comes back.
class tst_E2eAbout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noMinimizeNoMaximize();
    void minimizedComesBack_data();
    void minimizedComesBack();

private:
    // Opens "&Help", "&About" in the main window and returns the box, or 0.
    quint32 openAbout();
    QString property(quint32 window, const QString &name) const;

    Desktop m_desktop;
    LoggedServer m_server;
    std::unique_ptr<ClientProcess> m_client;
    quint32 m_main = 0;
};

void tst_E2eAbout::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2eAbout::init()
{
    m_client = std::make_unique<ClientProcess>(m_desktop);
    QVERIFY(m_client->writePreferences({QStringLiteral("BOSTON,MA")}));
    m_client->start(m_server.port());
    QTRY_VERIFY_WITH_TIMEOUT((m_main = m_client->windowAfterStartUp()) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.isViewable(m_main), 10000);
}

void tst_E2eAbout::cleanup()
{
    m_client.reset();
}

QString tst_E2eAbout::property(quint32 window, const QString &name) const
{
    const QString out = m_desktop.run(QStringLiteral("xprop"),
                                      {QStringLiteral("-id"), QString::number(window), name});
    const qsizetype eq = out.indexOf(QLatin1String(" = "));
    return eq < 0 ? QString() : out.mid(eq + 3).trimmed();
}

quint32 tst_E2eAbout::openAbout()
{
    if (!QTest::qWaitFor([&] { return m_desktop.focus(m_main); }, 10000))
        return 0;
    m_desktop.key({QStringLiteral("alt+h")});
    if (!QTest::qWaitFor(
            [&] { return !m_desktop.visibleTransients(m_client->pid(), m_main).isEmpty(); }, 10000))
        return 0;
    m_desktop.key({QStringLiteral("a")});
    quint32 box = 0;
    const bool shown = QTest::qWaitFor(
        [&] {
            box = m_client->windowTitled(QStringLiteral("About Nimbrel"));
            return box != 0 && m_desktop.isViewable(box);
        },
        10000);
    return shown ? box : 0;
}

void tst_E2eAbout::noMinimizeNoMaximize()
{
    const quint32 box = openAbout();
    QVERIFY(box);
    // The window manager sets what it allows once it has managed the window.
    QString allowed;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(allowed = property(box, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"))).isEmpty(), 10000);
    const QString hints = property(box, QStringLiteral("_MOTIF_WM_HINTS"));
    qInfo("_MOTIF_WM_HINTS = %s", qPrintable(hints));
    qInfo("_NET_WM_ALLOWED_ACTIONS = %s", qPrintable(allowed));
    const QStringList actions = allowed.split(QStringLiteral(", "));
    QVERIFY2(!actions.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")), qPrintable(allowed));
    QVERIFY2(!actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")),
             qPrintable(allowed));
    QVERIFY2(!actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT")),
             qPrintable(allowed));

    // flags, functions, decorations, input mode, status
    const QStringList words = hints.split(QStringLiteral(", "));
    QCOMPARE(words.size(), 5);
    bool ok = true;
    const quint32 flags = words.at(0).toUInt(&ok, 16);
    QVERIFY(ok);
    const quint32 functions = words.at(1).toUInt(&ok, 16);
    QVERIFY(ok);
    const quint32 decorations = words.at(2).toUInt(&ok, 16);
    QVERIFY(ok);
    QVERIFY2(flags & kHintsFunctions, qPrintable(hints));
    QVERIFY2(!(functions & (kFunctionMinimize | kFunctionMaximize)), qPrintable(hints));
    QVERIFY2(!(decorations & (kDecorMenu | kDecorMinimize | kDecorMaximize)), qPrintable(hints));

    const QImage shot = m_desktop.grab(m_desktop.geometry(box).adjusted(-8, -30, 8, 8));
    if (!shot.isNull()) {
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("e2e-about.png"));
        if (shot.save(file))
            qInfo("The about box with the frame openbox gives it: %s", qPrintable(file));
    }

    // Only its button, or the keys that press it, leave the box.
    m_desktop.key({QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.isViewable(box), 10000);
    QVERIFY(m_client->running());
}

void tst_E2eAbout::minimizedComesBack_data()
{
    QTest::addColumn<bool>("owner");
    QTest::newRow("the box, by another program") << false;
    // The main window goes to the tray, and openbox iconifies the box along with it; the
    // tray icon takes no click while the modal box is open.
    QTest::newRow("the main window") << true;
}

void tst_E2eAbout::minimizedComesBack()
{
    QFETCH(bool, owner);
    const quint32 box = openAbout();
    QVERIFY(box);
    m_desktop.minimize(owner ? m_main : box);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.wmState(box), QStringLiteral("Normal"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.isViewable(box), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(box), 10000);
    m_desktop.key({QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.isViewable(box), 10000);
    QVERIFY(m_client->running());
}

QTEST_GUILESS_MAIN(tst_E2eAbout)
#include "tst_e2e_about.moc"
