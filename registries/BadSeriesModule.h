#pragma once
// The rejected-series part of the library: its rights, the kinds of match
// for scripts and the script hooks of the data-module library.
#include <QString>

// The number of kinds of match (8) and the caption of one: 1 to 8 their
// captions, 0 the caption of kind 1, anything else empty.
int GetBadSeriaTypeCount();
QString GetBadSeriaTypeName(int Kind);

void RegisterBadSeriesModule();
