// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include "upstream/documentcache.h"

/// What became of asking service ("the National Weather Service") at when (a time as the pages
/// write it) for a fetch that gave result, in one sentence as a failure page says it: that it
/// could not be reached, did not answer in time, refused us (403, 429), answered with an error
/// (its status), gave no usable answer, or was not asked as it had failed just before.
QString failureSentence(const QString &service, const QString &when, const CacheResult &result);

/// Of the failed fetches among results, the one whose cause says most (a refusal before an
/// error status before an unusable answer before no answer at all); a default result when none
/// failed.
CacheResult tellingFailure(const QList<CacheResult> &results);
