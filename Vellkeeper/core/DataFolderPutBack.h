// Putting a copy of the data folder (the wallet, "Files" and "Icons") back
// over the live one, all or nothing whatever moment the process dies at.
//
// The files of the copy that differ from the live ones are first written
// into a staging folder inside the data folder, beside their targets and on
// their file system, and flushed; nothing live has changed yet. A mark
// written whole into that folder (flushed, then renamed into place) then
// decides the put-back: from there each staged file is renamed over its
// target, the live files of "Files" that the copy lacks are removed, and
// only then do the mark and the staging folder go. A start that finds the
// staging folder finishes the put-back when the mark is there and drops the
// staging folder when it is not, before anything reads the wallet; a start
// killed in that work does the same again at the next start.
#pragma once

#include <QString>

// Puts the copy (a folder holding the wallet file, "Files" and "Icons" as
// the data folder does) back over the data folder: the wallet file and each
// file of "Files" and "Icons" that differs from the copy's take the copy's
// bytes, the files of "Files" the copy lacks go, the rest stays untouched
// (an icon the copy lacks included). Under the wallet's named mutex, and
// with any journal the replaced wallet file left removed, so that it is
// never played into the copy. False when the put-back could not be made;
// when the failure came before it was decided, the data folder is as it was.
bool PutBackDataFolder(const QString& copy, const QString& dataFolder);

// Finishes a put-back a killed process decided, or drops one it had not
// decided; for the one running instance at start, before the wallet is
// read. True when nothing of a put-back is left in the data folder.
bool FinishUnfinishedPutBack(const QString& dataFolder);

// The staging folder's name in the data folder (tests look for it).
inline constexpr const char* kPutBackFolderName = ".vellkeeper-put-back";
