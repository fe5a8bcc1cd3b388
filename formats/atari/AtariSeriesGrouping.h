// The grouping of an Atari file's acquisitions into series: consecutive
// acquisitions with the same stimulus form a series when they are identical
// or when one segment's voltage or duration steps by a constant amount.
#pragma once

#include <vector>

#include "formats/atari/AtariRecords.h"

bool AtariSameStimulus(const AtariAcqRecord& a, const AtariAcqRecord& b);
// The step between an earlier and a later acquisition: false unless at most
// one segment differs, in its voltage or its duration only; the group then
// holds that step (type 0 when nothing differs).
bool FindAtariStep(const AtariAcqRecord& later, const AtariAcqRecord& earlier, AtariSeriesGroup& group);
// Whether `record`, k acquisitions after the group's first, continues it.
bool ContinuesAtariSeries(int k, const AtariAcqRecord& record, const AtariAcqRecord& first,
                          const AtariSeriesGroup& group);
void InitAtariGroup(int first, AtariSeriesGroup& group);
// Cuts the acquisitions into series; returns their number.
int GroupAtariSeries(const std::vector<AtariAcqRecord>& acquisitions, std::vector<AtariSeriesGroup>& groups);
