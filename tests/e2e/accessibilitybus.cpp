// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e/accessibilitybus.h"

#include <functional>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include "e2e/desktop.h"

namespace {

// Each wait in start() gets this limit on its own: the launcher's process start, its bus address
// and the registry's first answer. A slow machine can therefore spend well over 20 seconds in
// start() as a whole.
constexpr int kStartMs = 20000;
constexpr int kCallMs = 5000;
// A runaway tree (a cycle, a huge table) ends the walk rather than the test.
constexpr int kMaxDepth = 32;
// Counted over the whole list that visit() fills, not for one parent, so wide and deep trees meet
// the same limit.
constexpr qsizetype kMaxNodes = 5000;

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// AT-SPI's states in the order of their bits.
const char *const kStateNames[] = {"invalid",         "active",
                                   "armed",           "busy",
                                   "checked",         "collapsed",
                                   "defunct",         "editable",
                                   "enabled",         "expandable",
                                   "expanded",        "focusable",
                                   "focused",         "has-tooltip",
                                   "horizontal",      "iconified",
                                   "modal",           "multi-line",
                                   "multiselectable", "opaque",
                                   "pressed",         "resizable",
                                   "selectable",      "selected",
                                   "sensitive",       "showing",
                                   "single-line",     "stale",
                                   "transient",       "vertical",
                                   "visible",         "manages-descendants",
                                   "indeterminate",   "required",
                                   "truncated",       "animated",
                                   "invalid-entry",   "supports-autocompletion",
                                   "selectable-text", "is-default",
                                   "visited",         "checkable",
                                   "has-popup",       "read-only"};

// Debian keeps the launcher in /usr/libexec, older releases in at-spi2-core's own folder.
QString launcherPath()
{
    for (const char *path :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"})
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    // The empty path is what missingProgram() tests, so start() has already returned with an error
    // before it could try to run it.
    return QString();
}

// Blocks the calling thread without running its event loop, so the service asked must not depend
// on this thread to answer. A timeout comes back as an error message, like a refusal by the
// service.
QDBusMessage call(const QDBusConnection &bus, const QString &service, const QString &path,
                  const QString &interface, const QString &method, const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, kCallMs);
}

// Errors, timeouts and replies without arguments all become an invalid QVariant. Callers rely on
// that: its toString() is empty, its toBool() is false, and references() makes an empty list of
// it.
QVariant firstResult(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
}

QVariant property(const QDBusConnection &bus, const QString &service, const QString &path,
                  const QString &interface, const QString &name)
{
    const QVariant result =
        firstResult(call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("Get"), {interface, name}));
    // Properties.Get wraps the value in a D-Bus variant, so it is unwrapped once more here. After
    // a failed call the default QDBusVariant holds an invalid QVariant, which the callers read as
    // an empty string.
    return result.value<QDBusVariant>().variant();
}

// An array of (bus name, object path), as GetChildren answers.
QList<std::pair<QString, QString>> references(const QVariant &value)
{
    QList<std::pair<QString, QString>> out;
    // QtDBus leaves an array of structures undecoded, as a QDBusArgument. A failed call gives an
    // invalid value instead, which means no references.
    if (!value.canConvert<QDBusArgument>())
        return out;
    // It has to be const: on a non-const QDBusArgument, beginStructure() and endStructure() pick
    // the overloads that write.
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        // Each element is entered, read in the order of its signature and left again; without
        // leaving it, the next atEnd() would look inside the structure and not at the array.
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        out.append({service, path.path()});
    }
    arg.endArray();
    return out;
}

}  // namespace

// A button at depth 2 with no description or text gives, after four spaces: push button "OK"
// [focused showing] @10,20 80x24.
QString AccessibleNode::line() const
{
    QString out = QString(depth * 2, u' ') + role;
    out += QStringLiteral(" \"") + name + u'"';
    if (!description.isEmpty())
        out += QStringLiteral(" (") + description + u')';
    // Tests the flag and not the string, so an empty text field still shows text="" and differs
    // from an object that has no text at all.
    if (hasText)
        out += QStringLiteral(" text=\"") + text + u'"';
    if (!states.isEmpty())
        out += QStringLiteral(" [") + states.join(u' ') + u']';
    if (!extents.isEmpty())
        out += QStringLiteral(" @%1,%2 %3x%4")
                   .arg(extents.x())
                   .arg(extents.y())
                   .arg(extents.width())
                   .arg(extents.height());
    return out;
}

// QtDBus keeps connections by name for the whole process. The object's address in hexadecimal
// keeps the names of two live instances apart; nothing is connected until start().
AccessibilityBus::AccessibilityBus(const Desktop &desktop)
    : m_desktop(desktop),
      m_sessionConnection(QStringLiteral("nimbrel-e2e-session-%1").arg(quintptr(this), 0, 16)),
      m_a11yConnection(QStringLiteral("nimbrel-e2e-a11y-%1").arg(quintptr(this), 0, 16))
{}

AccessibilityBus::~AccessibilityBus()
{
    // Without this the named connections would outlive the object, and a later instance at the
    // same address would be handed the old ones by connectToBus().
    QDBusConnection::disconnectFromBus(m_a11yConnection);
    QDBusConnection::disconnectFromBus(m_sessionConnection);
    // The launcher takes the accessibility bus with it, and the registry leaves with the
    // session bus.
    if (m_launcher.state() != QProcess::NotRunning) {
        // Runs before the members are destroyed, so the launcher is asked to leave while m_session
        // still exists. It has 5 seconds to end by itself before it is killed.
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(5000)) {
            m_launcher.kill();
            m_launcher.waitForFinished(5000);
        }
    }
}

QString AccessibilityBus::missingProgram()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("dbus-daemon");
    if (launcherPath().isEmpty())
        return QStringLiteral("at-spi-bus-launcher");
    return QString();
}

// Writes *error only on failure. The caller keeps the QProcess, which must live as long as the
// program should run.
bool AccessibilityBus::startProcess(QProcess &process, const QString &program,
                                    const QStringList &arguments, QString *error)
{
    QProcessEnvironment extra;
    if (!m_sessionAddress.isEmpty())
        extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    m_desktop.launch(process, program, arguments, extra);
    if (process.waitForStarted(kStartMs))
        return true;
    *error = program + QStringLiteral(": ") + process.errorString();
    return false;
}

// Each step needs the one before: session bus, launcher on it, address from the launcher,
// connection to that address, registry. The error pointer must not be null. After a failure,
// whatever has started stays up until the destructor.
bool AccessibilityBus::start(QString *error)
{
    if (const QString missing = missingProgram(); !missing.isEmpty()) {
        *error = missing + QStringLiteral(" is not installed");
        return false;
    }
    // One that activates nothing: no notification service or tray watcher of the machine's
    // may answer the programs of a test.
    if (!m_session.start(error))
        return false;
    // Must be set before startProcess(), which passes it to the launcher; the GetAddress call
    // below looks for the launcher on this same bus.
    m_sessionAddress = m_session.address();
    const QDBusConnection session =
        QDBusConnection::connectToBus(m_sessionAddress, m_sessionConnection);
    if (!session.isConnected()) {
        *error =
            QStringLiteral("no connection to the session bus: ") + session.lastError().message();
        return false;
    }

    // Started here rather than activated, so that it runs on this desktop's display.
    if (!startProcess(m_launcher, launcherPath(), {QStringLiteral("--launch-immediately")}, error))
        return false;
    QString address;
    const bool launched = Desktop::pollFor(
        [&] {
            // Until the launcher has taken its name on the bus the call fails, which gives an
            // empty address and another try.
            address =
                firstResult(call(session, QStringLiteral("org.a11y.Bus"),
                                 QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                                 QStringLiteral("GetAddress")))
                    .toString();
            return !address.isEmpty();
        },
        kStartMs);
    if (!launched) {
        *error = QStringLiteral("at-spi-bus-launcher gave no accessibility bus: ") +
                 QString::fromLocal8Bit(m_launcher.readAllStandardError());
        return false;
    }
    const QDBusConnection a11y = QDBusConnection::connectToBus(address, m_a11yConnection);
    if (!a11y.isConnected()) {
        *error =
            QStringLiteral("no connection to the accessibility bus: ") + a11y.lastError().message();
        return false;
    }
    // The first call starts the registry.
    const bool registry = Desktop::pollFor(
        [&] {
            // Only the kind of reply counts: a registry with no applications yet is ready too.
            return call(a11y, kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren"))
                       .type() == QDBusMessage::ReplyMessage;
        },
        kStartMs);
    if (!registry) {
        *error = QStringLiteral("the accessibility registry does not answer");
        return false;
    }
    return true;
}

QProcessEnvironment AccessibilityBus::environment() const
{
    QProcessEnvironment env;
    // Filled by start(), so the environment is of use only after that has succeeded.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return env;
}

QList<AccessibleNode> AccessibilityBus::tree(qint64 pid) const
{
    // Looks up the connection that start() made under this name and opens no new one.
    const QDBusConnection a11y(m_a11yConnection);
    QList<AccessibleNode> out;
    const auto applications = references(
        firstResult(call(a11y, kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren"))));
    for (const auto &[service, path] : applications) {
        // The registry lists bus names, not processes, so the bus itself is asked which process
        // owns each name. An application that has left meanwhile gives an invalid answer and is
        // passed over.
        const QVariant owner = firstResult(
            call(a11y, QStringLiteral("org.freedesktop.DBus"),
                 QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                 QStringLiteral("GetConnectionUnixProcessID"), {service}));
        if (owner.isValid() && owner.toLongLong() == pid) {
            visit(service, path, 0, out);
            break;
        }
    }
    return out;
}

void AccessibilityBus::visit(const QString &service, const QString &path, int depth,
                             QList<AccessibleNode> &out) const
{
    // Depths 0 to 32 are read. Reaching a limit raises no error: the list is just cut short.
    if (depth > kMaxDepth || out.size() >= kMaxNodes)
        return;
    const QDBusConnection a11y(m_a11yConnection);
    const auto ask = [&](const QString &interface, const QString &method,
                         const QVariantList &args = {}) {
        return firstResult(call(a11y, service, path, interface, method, args));
    };
    AccessibleNode node;
    node.depth = depth;
    node.service = service;
    node.path = path;
    node.role = ask(kAccessible, QStringLiteral("GetRoleName")).toString();
    node.name = property(a11y, service, path, kAccessible, QStringLiteral("Name")).toString();
    node.description =
        property(a11y, service, path, kAccessible, QStringLiteral("Description")).toString();
    const QStringList interfaces = ask(kAccessible, QStringLiteral("GetInterfaces")).toStringList();
    if (interfaces.contains(QStringLiteral("org.a11y.atspi.Text"))) {
        node.hasText = true;
        // An end offset of -1 stands for the end of the text.
        node.text = ask(QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1})
                        .toString();
    }
    if (interfaces.contains(QStringLiteral("org.a11y.atspi.Component"))) {
        // Coordinates relative to the screen.
        const QVariant extents = ask(QStringLiteral("org.a11y.atspi.Component"),
                                     QStringLiteral("GetExtents"), {QVariant::fromValue(0u)});
        // If the call failed, extents stays an empty QRect and line() prints no position.
        if (extents.canConvert<QDBusArgument>()) {
            const QDBusArgument arg = extents.value<QDBusArgument>();
            int x = 0, y = 0, w = 0, h = 0;
            arg.beginStructure();
            arg >> x >> y >> w >> h;
            arg.endStructure();
            node.extents = QRect(x, y, w, h);
        }
    }
    const QList<uint> words = qdbus_cast<QList<uint>>(ask(kAccessible, QStringLiteral("GetState")));
    // The states come as 32-bit words, lowest bit first. Bit 12, "focused", is in word 0; bit 43,
    // "read-only", is bit 11 of word 1. The size check covers a short or failed answer, which
    // leaves those states out.
    for (qsizetype bit = 0; bit < qsizetype(std::size(kStateNames)); ++bit)
        if (bit / 32 < words.size() && (words.at(bit / 32) >> (bit % 32)) & 1u)
            node.states << QString::fromLatin1(kStateNames[bit]);
    // Added before the children are visited, which puts each parent ahead of its descendants; with
    // the depths, that order is all that records the tree's shape.
    out << node;
    // A child's reference names its own service, so that one is passed on and not the parent's.
    for (const auto &[childService, childPath] :
         references(ask(kAccessible, QStringLiteral("GetChildren"))))
        visit(childService, childPath, depth + 1, out);
}

bool AccessibilityBus::press(const AccessibleNode &node) const
{
    const QDBusConnection a11y(m_a11yConnection);
    // The argument is the index of the action. The node is only an address noted by tree(), so if
    // the object has gone since, the call fails and the result is false.
    return firstResult(call(a11y, node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                            QStringLiteral("DoAction"), {0}))
        .toBool();
}

QStringList AccessibilityBus::lines(const QList<AccessibleNode> &tree)
{
    QStringList out;
    for (const AccessibleNode &node : tree)
        out << node.line();
    return out;
}
