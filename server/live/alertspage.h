// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "upstream/documentcache.h"

/// The warnings page of stateCode from json, the GeoJSON reply of the National Weather Service's
/// active alerts for the state, made at now: every alert in force (see alertsInForce: test
/// messages, replaced, cancelled and ended ones left out), most severe first, with its headline,
/// issuing office, areas, expiry, description and instructions. When nothing is in force it says
/// that warnings are "not currently available", the words the client looks for; a page with an
/// alert in force never reads that way to the client (it is not made at all if it would).
/// Nothing when json is not such a reply or holds a feature that cannot be read.
std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &now);

/// As above for a copy of the alerts fetched at asOf (the time the page names), shown at now:
/// alerts that have ended by now are left out.
std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &asOf, const QDateTime &now);

/// What of an active-alerts reply the page reads, for keeping: json with the fields and the
/// messages it does not use left out, so that alertsPage gives the same page for it as for
/// json. A reply that alertsPage refuses is returned unchanged, so that it is still refused.
QByteArray compactAlerts(const QByteArray &json);

/// The warnings page of stateCode when the alerts could not be had at now, saying why from
/// failure, the fetch's result (see failureSentence). It never says they are "not currently
/// available", so that the client does not take a failure for no warnings.
QByteArray alertsFailurePage(const QString &stateCode, const QDateTime &now,
                             const CacheResult &failure);

/// Whether the client would read page as "no warnings": Latin-1, through its own HtmlToText
/// and its own search for "not currently available".
bool readsAsNoWarnings(const QByteArray &page);

/// Upstream words as a warnings page shows them, reworded so as never to say "not currently
/// available"; strict also takes the word "available" out.
QString alertPageWords(const QString &upstream, bool strict);

/// The alerts of inForce (their properties) as a warnings page shows each in full, most severe
/// first, each under a rule.
QString alertSections(const QString &stateCode, const QList<QJsonObject> &inForce, bool strict);

/// A warnings page for name (a state or a place) with body. Its heading is its title alone: the
/// client shows the title as the page's first line, and a window of several pages reads as one
/// page after another.
QByteArray warningsDocument(const QString &name, const QString &body);
