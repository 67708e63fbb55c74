/*
 * Stores the look of a spectrum display: Assign copies every field from another instance, and the
 * setters store single values, with the delay, the distance and the limit checked against a range
 * that, when broken, shows a warning dialog and stores a fallback.
 */
#include "zarpospectrumpropertie.h"

#include "dialogs.h"

namespace {

// Shows the text in a warning dialog titled "Atenção!".
void warn(const char* text)
{
    Dialogs::message(QString::fromUtf8(text), QStringLiteral("Atenção!"), Dialogs::Icon::Warning);
}

} // namespace

void TZarpoSpectrumPropertie::Assign(const TZarpoSpectrumPropertie& Source)
{
    // Copying an object onto itself returns at once.
    if (&Source == this)
        return;
    FEnabled = Source.FEnabled;
    FDelayFFT = Source.FDelayFFT;
    FBlockWidth = Source.FBlockWidth;
    FDistance = Source.FDistance;
    FBlockCount = Source.FBlockCount;
    FLimit = Source.FLimit;
    FColorBG = Source.FColorBG;
    FColorPeak = Source.FColorPeak;
    FShowPeak = Source.FShowPeak;
    FSpectrumType = Source.FSpectrumType;
}

void TZarpoSpectrumPropertie::SetEnabled(bool Value)
{
    FEnabled = Value;
}

void TZarpoSpectrumPropertie::SetDelayFFT(int Value)
{
    if (Value == FDelayFFT)
        return;
    // 60 warns and stores 15, not the default 25.
    if (Value < 5 || Value > 50) {
        warn("Intervalo para delay de refresh do espectro entre: 5 à 50 ms");
        FDelayFFT = 15;
        return;
    }
    FDelayFFT = Value;
}

void TZarpoSpectrumPropertie::SetBlockWidth(int Value)
{
    FBlockWidth = Value;
}

void TZarpoSpectrumPropertie::SetDistance(int Value)
{
    if (Value == FDistance)
        return;
    // 3 warns and resets to 1.
    if (Value < 1 || Value > 2) {
        warn("Distância entre barras: 1 ou 2");
        FDistance = 1;
        return;
    }
    FDistance = Value;
}

void TZarpoSpectrumPropertie::SetBlockCount(int Value)
{
    FBlockCount = Value;
}

void TZarpoSpectrumPropertie::SetLimit(int Value)
{
    if (Value == FLimit)
        return;
    // -1 or 30 warns and stores 24, the upper bound.
    if (Value < 0 || Value > 24) {
        warn("Faixa de intensidade deve ser entre: 0 à 24");
        FLimit = 24;
        return;
    }
    FLimit = Value;
}

void TZarpoSpectrumPropertie::SetColorBG(const QColor& Value)
{
    FColorBG = Value;
}

void TZarpoSpectrumPropertie::SetColorPeak(const QColor& Value)
{
    FColorPeak = Value;
}

void TZarpoSpectrumPropertie::SetShowPeak(bool Value)
{
    FShowPeak = Value;
}

void TZarpoSpectrumPropertie::SetSpectrumType(TZarpoSpectrumType Value)
{
    FSpectrumType = Value;
}
