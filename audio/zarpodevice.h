#pragma once

#include "audiolib.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// The kind of device a player works on.
enum class TDevice : std::uint8_t
{
    Output = 0,
    Input = 1,
    OutputMixerIN = 2
};

// One device as the enumerator lists it: an output device number (for Output) or a WASAPI
// device number (for the capture kinds), its name and its kind.
struct TDispositivo
{
    std::int32_t ID = 0;
    QString Nome;
    TDevice Tipo = TDevice::Output;
};

// Where the enumerator reads device records from. The real one asks the audio layer; tests give
// a table of records.
class DeviceInfoSource
{
public:
    virtual ~DeviceInfoSource() = default;
    virtual bool outputDevice(DWORD device, BASS_DEVICEINFO& info) = 0;
    virtual bool captureDevice(DWORD device, BASS_WASAPI_DEVICEINFO& info) = 0;
};

// The audio layer's own device records (BASS_GetDeviceInfo, BASS_WASAPI_GetDeviceInfo).
class LayerDeviceInfoSource : public DeviceInfoSource
{
public:
    bool outputDevice(DWORD device, BASS_DEVICEINFO& info) override;
    bool captureDevice(DWORD device, BASS_WASAPI_DEVICEINFO& info) override;
};

// Lists the enabled output devices except the first (the no-sound device), then the enabled
// WASAPI capture devices, labelled by their type and kind.
class TZarpoDevice
{
public:
    TZarpoDevice(); // reads the audio layer
    explicit TZarpoDevice(std::shared_ptr<DeviceInfoSource> source);
    virtual ~TZarpoDevice();

    void LoadDevices();
    void AddDeviceToList(std::int32_t ADeviceID, const QString& ADeviceName, TDevice ADeviceType);
    const QList<TDispositivo>& ListDevices() const { return FListDevices; }

    // The label of a capture device (its type, or its name for types outside 0..9).
    static QString CaptureLabel(DWORD type, const QString& name);
    static TDevice CaptureKind(const QString& label);

private:
    std::shared_ptr<DeviceInfoSource> m_source;
    QList<TDispositivo> FListDevices;
};
