// Putting a copy of the data folder (the wallet, "Files" and "Icons") back
// over the live one, all or nothing whatever moment the process dies at.
//
// The files of the copy that differ from the live ones are first written
// into a staging folder beside their targets (one in the data folder for the
// wallet, one inside "Files" and one inside "Icons", so on their file system
// also when those are links or mounts) and flushed; nothing live has changed
// yet. A mark written whole into the data folder's staging folder (flushed,
// then renamed into place) then decides the put-back; it names the live
// wallet file it was decided over. From there each live file to be replaced
// or removed is moved aside into its staging folder and each staged file
// renamed into place, the wallet last; nothing is removed until all of that
// succeeded. A step that fails turns the put-back round at once: the mark
// says so, and what was moved goes back. Only then do the mark and the
// staging folders go. A start that finds a mark settles the put-back the
// way it says, forwards only over the very wallet file it was decided over
// (never over a later save), and drops staging folders without a mark,
// before anything reads the wallet; a start killed in that work does the
// same again at the next start.
#pragma once

#include <QString>

// Puts the copy (a folder holding the wallet file, "Files" and "Icons" as
// the data folder does) back over the data folder: the wallet file and each
// file of "Files" and "Icons" that differs from the copy's take the copy's
// bytes, the files of "Files" the copy lacks go, the rest stays untouched
// (an icon the copy lacks included, and every link: never followed, never
// replaced nor removed). Under the wallet's named mutex, and with any
// journal the replaced wallet file left moved away, so that it is never
// played into the copy. A folder without the wallet file is no copy. False
// when the put-back could not be made: the data folder is then as it was
// (or, when even going back failed, made so at the next start).
bool PutBackDataFolder(const QString& copy, const QString& dataFolder);

// Settles a put-back a killed process decided (forwards while the wallet is
// the file it was decided over, else backwards), or drops one it had not
// decided; for the one running instance at start, before the wallet is
// read. True when nothing of a put-back is left in the data folder.
bool FinishUnfinishedPutBack(const QString& dataFolder);

// Tests make a step of the put-back fail (or the process die at it) through
// this; null puts rename(2) back.
void SetPutBackRenameForTests(int (*rename)(const char* from, const char* to));

// The staging folders' name in the data folder, "Files" and "Icons" (tests
// look for it).
inline constexpr const char* kPutBackFolderName = ".vellkeeper-put-back";
