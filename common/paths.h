#pragma once

#include <QString>

// Path routines shared by the window and the dialogs. None keeps state between calls.

// The local form of a path. A path holding a ":" anywhere, or starting with "/" (already local
// on this system), comes back unchanged. A network path \\HOST\X\rest becomes X:\rest: the share
// name is taken to be a drive letter, so a longer share name such as Audio turns into A:udio.
// Anything else (a relative path) gives an empty text.
QString CaminhoRedeParaLocal(const QString& caminho);

// SempreConverter true: the local form of the path. False: the path itself when it names an
// existing file, otherwise its local form.
QString ResolveCaminho(const QString& caminho, bool SempreConverter);

// The number of MP3 and WAV files directly in a folder given with a trailing "/" (the folder
// followed by "*.MP3", then by "*.WAV"). The extensions match in any letter case, as they do on
// Windows, so a folder counts the same on both systems. Sub-folders are neither counted, even
// when their names end in ".mp3", nor searched. A missing folder gives 0.
int ContaArquivosAudio(const QString& pasta);
