// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/alertchains.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include "live/alertspage.h"
#include "live/pagetext.h"

namespace {

// Works out which alerts of an active-alerts reply still hold, and shrinks such a reply to the
// parts needed later. Both jobs read features through featuresOf and readMessage, so they agree on
// what is unreadable, not real or a cancellation. alertFeaturesInForce merges copies that share an
// id into groups, follows the references between the groups, and tests time and cancellation last,
// because an expired update or a cancellation must still hide what it replaced. One unreadable
// feature spoils the whole reply. Nothing is shared between calls.
struct Message {
    QJsonObject feature;
    QJsonObject properties;
    QStringList ids;
    QStringList references;
    bool cancel = false;
};

// Unreadable makes the callers give up on the whole reply, while NotReal skips just the one
// feature.
enum class Reading { Unreadable, NotReal, Read };

QJsonValue valueOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1StringView(key));
}

// A value that is not a string reads as empty text here, so it matches none of the words asked
// for.
bool isWord(const QJsonValue &v, const char *word)
{
    return v.toString().trimmed().compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
}

// Only what says of itself that it is no real alert may be left out: a missing, empty or
// unknown status could be a warning in force.
bool plainlyNotReal(const QJsonValue &status)
{
    for (const char *word : {"Test", "Exercise", "Draft", "System"})
        if (isWord(status, word))
            return true;
    return false;
}

// Judged by what pageText leaves, so a field that would come out blank on the page counts as
// missing.
bool saysSomething(const QJsonObject &p, const char *key)
{
    return !pageText(valueOf(p, key).toString()).trimmed().isEmpty();
}

// The same id often stands both in the feature and in its properties; it is kept once, and empty
// or non-string values are passed over.
void addString(QStringList &list, const QJsonValue &v)
{
    const QString s = v.toString();
    if (!s.isEmpty() && !list.contains(s))
        list << s;
}

// The status is tested before the event and headline, so a test message that has neither is
// skipped instead of making the reply unreadable. Unless the result is Read, m may be only partly
// filled.
Reading readMessage(const QJsonValue &feature, Message &m)
{
    const QJsonObject f = feature.toObject();
    const QJsonValue properties = valueOf(f, "properties");
    // A feature that is not an object ends here too, since toObject gives an empty object for it.
    if (!properties.isObject() || properties.toObject().isEmpty())
        return Reading::Unreadable;
    m.feature = f;
    m.properties = properties.toObject();
    const QJsonObject &p = m.properties;
    if (plainlyNotReal(valueOf(p, "status")))
        return Reading::NotReal;
    m.cancel = isWord(valueOf(p, "messageType"), "Cancel");
    // A cancellation may lack both texts: it counts only for the messages it names.
    if (!m.cancel && !saysSomething(p, "event") && !saysSomething(p, "headline"))
        return Reading::Unreadable;
    // Every form of the id is gathered, because a reference or another copy may use a different
    // one.
    addString(m.ids, valueOf(f, "id"));
    for (const char *key : {"id", "@id", "identifier"})
        addString(m.ids, valueOf(p, key));
    for (const QJsonValue &r : valueOf(p, "references").toArray()) {
        addString(m.references, valueOf(r.toObject(), "identifier"));
        addString(m.references, valueOf(r.toObject(), "@id"));
    }
    return Reading::Read;
}

std::optional<QJsonArray> featuresOf(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue features = doc.object().value(QLatin1StringView("features"));
    // An empty array is a valid reply with no alerts and must stay distinct from nullopt, which
    // means the reply could not be understood.
    if (!features.isArray())
        return std::nullopt;
    return features.toArray();
}

std::optional<QList<Message>> readMessages(const QJsonArray &features)
{
    QList<Message> messages;
    for (const QJsonValue &f : features) {
        Message m;
        switch (readMessage(f, m)) {
            case Reading::Unreadable:
                return std::nullopt;
            case Reading::NotReal:
                break;
            case Reading::Read:
                messages << m;
                break;
        }
    }
    return messages;
}

bool inForce(const Message &m, const QDateTime &now)
{
    if (m.cancel)
        return false;
    const QDateTime until = alertUntil(m.properties);
    // An end equal to now has passed: until 18:00, an alert is gone at 18:00 sharp. Without a
    // readable end it stays in force.
    return !until.isValid() || until > now;
}

}  // namespace

QDateTime alertUntil(const QJsonObject &p)
{
    // The order decides: with ends at 20:00 and expires at 19:00 the result is 20:00. An ends that
    // does not parse falls through to expires.
    for (const char *key : {"ends", "expires"}) {
        const QDateTime t = QDateTime::fromString(valueOf(p, key).toString(), Qt::ISODate);
        if (t.isValid())
            return t;
    }
    return {};
}

std::optional<QList<QJsonObject>> alertsInForce(const QByteArray &json, const QDateTime &now)
{
    std::optional<QList<QJsonObject>> features = alertFeaturesInForce(json, now);
    // Each feature is replaced in place by its properties, which readMessage has already found to
    // be a non-empty object.
    if (features)
        for (QJsonObject &f : *features)
            f = valueOf(f, "properties").toObject();
    return features;
}

std::optional<QList<QJsonObject>> alertFeaturesInForce(const QByteArray &json, const QDateTime &now)
{
    const std::optional<QJsonArray> features = featuresOf(json);
    if (!features)
        return std::nullopt;
    const std::optional<QList<Message>> messages = readMessages(*features);
    if (!messages)
        return std::nullopt;

    // Messages that share an id are one message given more than once. Of its copies the one
    // that is in force stands for it, so that a duplicate can never hide an alert.
    QHash<QString, qsizetype> groupOfId;
    // Indexed by group number; each entry is the index in messages of the copy that stands for
    // that group.
    QList<qsizetype> representative;
    for (qsizetype i = 0; i < messages->size(); ++i) {
        const Message &m = messages->at(i);
        qsizetype group = -1;
        for (const QString &id : m.ids) {
            const auto found = groupOfId.constFind(id);
            if (found != groupOfId.cend()) {
                group = *found;
                break;
            }
        }
        // A message with no known id, or with no id at all, opens a group of its own.
        if (group < 0) {
            group = representative.size();
            representative << i;
        } else if (!inForce(messages->at(representative.at(group)), now) && inForce(m, now)) {
            // Only the copy changes, not the group number, so the alert keeps the place of its
            // first appearance.
            representative[group] = i;
        }
        // Ids that are new in this copy lead to the same group. After a copy with ids A and B, one
        // with B and C adds C, so a reference to C finds the group as well.
        for (const QString &id : m.ids) {
            if (!groupOfId.contains(id))
                groupOfId.insert(id, group);
        }
    }

    // An update names the messages it replaces, a cancellation those it ends: both are gone,
    // and so is whatever they named in turn. References that only go round in a circle name no
    // latest message; those alerts are shown rather than lost.
    const qsizetype n = representative.size();
    // From here on the work is on groups, not messages: replaces lists the groups that each one
    // names, and referenced marks those named by another.
    QList<QList<qsizetype>> replaces(n);
    QList<bool> referenced(n, false);
    for (qsizetype g = 0; g < n; ++g) {
        for (const QString &r : messages->at(representative.at(g)).references) {
            const qsizetype target = groupOfId.value(r, -1);
            // A reference to a message outside the reply has no target. One to its own group is
            // ignored, or the group would count as referenced, could not start the walk below, and
            // what it replaces would stay on show.
            if (target < 0 || target == g)
                continue;
            replaces[g] << target;
            referenced[target] = true;
        }
    }
    QList<bool> reached(n, false);
    QList<qsizetype> queue;
    // The walk starts from the groups that no other group names, which are the latest of their
    // chains.
    for (qsizetype g = 0; g < n; ++g) {
        if (!referenced.at(g)) {
            reached[g] = true;
            queue << g;
        }
    }
    QList<bool> replaced(n, false);
    // If C names B and B names A, the queue starts with C, then B and A are marked replaced and
    // only C is left. If A and B name just each other, neither starts the walk and both stay. The
    // loop goes by index because the queue grows under it.
    for (qsizetype at = 0; at < queue.size(); ++at) {
        for (const qsizetype target : replaces.at(queue.at(at))) {
            replaced[target] = true;
            // Queuing a group once is what ends the walk when a chain leads into a circle.
            if (!reached.at(target)) {
                reached[target] = true;
                queue << target;
            }
        }
    }

    QList<QJsonObject> alerts;
    // Groups are numbered by first appearance, so this order is the reply's order.
    for (qsizetype g = 0; g < n; ++g) {
        const Message &m = messages->at(representative.at(g));
        if (!replaced.at(g) && inForce(m, now))
            alerts << m.feature;
    }
    return alerts;
}

// The kept copy must give the same alerts as the full reply at whatever later time it is read. So
// nothing is dropped for being expired or replaced; only messages that are not real go, along with
// unused fields.
QByteArray compactAlerts(const QByteArray &json)
{
    const std::optional<QJsonArray> features = featuresOf(json);
    if (!features)
        return json;
    QJsonArray kept;
    for (const QJsonValue &f : *features) {
        Message m;
        switch (readMessage(f, m)) {
            case Reading::Unreadable:
                // Junk stays junk, so that the page still refuses it.
                return json;
            case Reading::NotReal:
                continue;
            case Reading::Read:
                break;
        }
        const QJsonObject &p = m.properties;
        QJsonObject out;
        // The page reads every field but the headlines of the parameters as text: anything else
        // there reads as nothing.
        const auto copy = [&](const char *key) {
            const QJsonValue v = valueOf(p, key);
            if (v.isString())
                out.insert(QLatin1StringView(key), v);
        };
        // A cancellation needs messageType to be recognised again, and it also keeps the
        // properties from being empty, which readMessage would refuse.
        for (const char *key : {"id", "@id", "identifier", "messageType", "status"})
            copy(key);
        QJsonArray references;
        for (const QJsonValue &r : valueOf(p, "references").toArray()) {
            QJsonObject ref;
            for (const char *key : {"identifier", "@id"}) {
                const QJsonValue v = valueOf(r.toObject(), key);
                if (v.isString())
                    ref.insert(QLatin1StringView(key), v);
            }
            // A reference without a string id names nothing when read back, so leaving it out
            // changes no chain.
            if (!ref.isEmpty())
                references << ref;
        }
        if (!references.isEmpty())
            out.insert(QLatin1StringView("references"), references);
        // A cancellation is never shown: what it names is all that it says.
        if (!m.cancel) {
            for (const char *key : {"ends", "expires", "severity", "event", "headline",
                                    "senderName", "areaDesc", "description", "instruction"})
                copy(key);
            const QJsonValue headlines =
                valueOf(valueOf(p, "parameters").toObject(), "NWSheadline");
            if (headlines.isArray())
                out.insert(QLatin1StringView("parameters"),
                           QJsonObject{{QLatin1StringView("NWSheadline"), headlines}});
            // Where it is in force, for the warnings of one place.
            const QJsonValue ugc = valueOf(valueOf(p, "geocode").toObject(), "UGC");
            if (ugc.isArray())
                out.insert(QLatin1StringView("geocode"),
                           QJsonObject{{QLatin1StringView("UGC"), ugc}});
            const QJsonValue zones = valueOf(p, "affectedZones");
            if (zones.isArray())
                out.insert(QLatin1StringView("affectedZones"), zones);
        }
        QJsonObject feature{{QLatin1StringView("properties"), out}};
        const QJsonValue geometry = valueOf(f.toObject(), "geometry");
        if (!m.cancel && geometry.isObject())
            feature.insert(QLatin1StringView("geometry"), geometry);
        // This id lies outside the properties, and readMessage uses it for matching copies and
        // references, so it is carried over separately.
        const QJsonValue id = valueOf(f.toObject(), "id");
        if (id.isString())
            feature.insert(QLatin1StringView("id"), id);
        kept << feature;
    }
    // The type tells this form from the one of earlier versions, which kept no places.
    return QJsonDocument(
               QJsonObject{{QLatin1StringView("type"), QStringLiteral("FeatureCollection")},
                           {QLatin1StringView("features"), kept}})
        .toJson(QJsonDocument::Compact);
}

// Only the presence of the key is tested, not its value. Text that does not parse gives an empty
// object and so false.
bool alertsKeepPlaces(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object().contains(QLatin1StringView("type"));
}
