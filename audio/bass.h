#pragma once

#include <QString>

// Process-wide audio-library routines: the loaded flag, the error texts, the error message box
// and the shut-down.
class TBass
{
public:
    static bool GetBASSCarregada();
    static void SetBASSCarregada(bool Value);
    // The text of an error code followed by " (code)"; -7 means the calling thread's current
    // error code.
    static QString BassErrorString(int ACodigoErro);
    // A message box "Erro" with the critical icon: Msg, a line break and the current error text.
    static void Error(const QString& Msg);
    static void SetBASSFree();
};
