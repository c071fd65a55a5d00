#pragma once

#include <QString>

namespace dovra {

// Reading every page of a large data file before the first page can show costs a third of a
// second at a million entries. A normal end reads every page anyway (the automatic backup copies
// them through the engine, which refuses a page that fails its check, and then checks the copy),
// so it leaves a note beside the file: its size, modification time, inode and the bytes of its
// first page, which the engine rewrites with every commit. At the next start a file that matches
// the note exactly is the file that was found whole; any other — changed by another program,
// copied in, written by a run that did not end normally — is checked whole again.

// Notes that `dataFile`, closed, was just found whole.
void rememberCheckedFile(const QString &dataFile);
// Whether `dataFile` is exactly as it was when last noted whole.
bool checkedAsLeft(const QString &dataFile);

} // namespace dovra
