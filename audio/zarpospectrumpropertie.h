#pragma once

#include <QColor>

#include <cstdint>

enum TZarpoSpectrumType : std::uint8_t
{
    stSpectrum,
    stOcilloScope
};

// The appearance of a player's spectrum display. Every player owns one; writing a player's
// SpectrumProp copies the given settings into it (Assign).
class TZarpoSpectrumPropertie
{
public:
    TZarpoSpectrumPropertie() = default;
    TZarpoSpectrumPropertie(const TZarpoSpectrumPropertie&) = delete;
    TZarpoSpectrumPropertie& operator=(const TZarpoSpectrumPropertie&) = delete;

    // Copies all ten values directly, without the setters' range checks.
    void Assign(const TZarpoSpectrumPropertie& Source);

    bool Enabled() const { return FEnabled; }
    int DelayFFT() const { return FDelayFFT; }
    int BlockWidth() const { return FBlockWidth; }
    int Distance() const { return FDistance; }
    int BlockCount() const { return FBlockCount; }
    int Limit() const { return FLimit; }
    QColor ColorBG() const { return FColorBG; }
    QColor ColorPeak() const { return FColorPeak; }
    bool ShowPeak() const { return FShowPeak; }
    TZarpoSpectrumType SpectrumType() const { return FSpectrumType; }

    // Each setter does nothing when the value is the one held. The three checked ones warn and
    // store their fallback for a value out of range.
    void SetEnabled(bool Value);
    void SetDelayFFT(int Value); // 5..50, else 15
    void SetBlockWidth(int Value);
    void SetDistance(int Value); // 1..2, else 1
    void SetBlockCount(int Value);
    void SetLimit(int Value); // 0..24, else 24
    void SetColorBG(const QColor& Value);
    void SetColorPeak(const QColor& Value);
    void SetShowPeak(bool Value);
    void SetSpectrumType(TZarpoSpectrumType Value);

private:
    bool FEnabled = true;
    int FDelayFFT = 25;
    int FBlockWidth = 3;
    int FDistance = 1;
    int FBlockCount = 25;
    int FLimit = 24;
    QColor FColorBG = QColor(0, 0, 0);
    QColor FColorPeak = QColor(128, 128, 128);
    bool FShowPeak = false;
    TZarpoSpectrumType FSpectrumType = stSpectrum;
};
