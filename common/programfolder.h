#pragma once

#include <QString>

// The program folder: where the settings file, the error log and the icon libraries sit. It is
// the folder of the running executable; the environment variable ZARPO_HOME replaces it (tests and
// portable installations). Returned without a trailing separator.
QString programFolder();

// The program folder followed by a separator.
QString programFolderWithSeparator();
