#pragma once
// The table of sound announcements, "AudioFiles.cds" in the data folder:
// for each moment ("PageSave", "PageNew", "PagePeriod") sound files with an
// optional time-of-day window.
#include "core/DateTime.h"

#include <QString>
#include <memory>

class TClientDataSet;

// An empty table with the fields ID, Type, FileName, MinTime, MaxTime and
// its indexes.
std::unique_ptr<TClientDataSet> NewAudioFilesTable();
// The table of the file; null when the file does not exist.
std::unique_ptr<TClientDataSet> LoadAudioFiles(const QString& FileName);
// The file of the first row (in file order) of the event, the type matched
// without regard to case, whose window holds the time of day of Now (an
// empty MinTime from midnight, an empty MaxTime to midnight); "" for none.
QString ChooseEventSound(TClientDataSet& Table, const QString& EventType, TDateTime Now);
