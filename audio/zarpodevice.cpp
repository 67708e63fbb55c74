/*
 * Builds the list of sound devices for the program from a DeviceInfoSource. The default source,
 * LayerDeviceInfoSource, asks the BASS output enumeration and the WASAPI layer. Another source can
 * be injected through the second constructor. LoadDevices walks each enumeration from number 0
 * until the source returns false. Outputs are added as Output, skipping disabled devices and the
 * first enabled one. Capture endpoints are labelled with CaptureLabel, classified with CaptureKind
 * and added only when they are enabled inputs. The stored ID is the enumeration number, so output
 * IDs are BASS device numbers and capture IDs are WASAPI device numbers.
 */
#include "zarpodevice.h"

#include "dialogs.h"

bool LayerDeviceInfoSource::outputDevice(DWORD device, BASS_DEVICEINFO& info)
{
    return BASS_GetDeviceInfo(device, &info) != FALSE;
}

bool LayerDeviceInfoSource::captureDevice(DWORD device, BASS_WASAPI_DEVICEINFO& info)
{
    return BASS_WASAPI_GetDeviceInfo(device, &info) != FALSE;
}

TZarpoDevice::TZarpoDevice() : m_source(std::make_shared<LayerDeviceInfoSource>()) {}

TZarpoDevice::TZarpoDevice(std::shared_ptr<DeviceInfoSource> source) : m_source(std::move(source))
{
}

TZarpoDevice::~TZarpoDevice() = default;

QString TZarpoDevice::CaptureLabel(DWORD type, const QString& name)
{
    static const char* const byType[] = {"Dispositivo de rede remota",
                                         "Alto-falantes",
                                         "Entrada",
                                         "Fones de ouvido",
                                         "Microfone",
                                         "Headset",
                                         "Handset",
                                         "Digital",
                                         "SPDIF",
                                         "HDMI"};
    // Types 0..9 index the table directly, for example 4 gives Microfone and 9 gives HDMI. Only
    // other values fall through to matching on the trimmed name, where the first rule that matches
    // wins.
    if (type <= 9)
        return QString::fromUtf8(byType[type]);
    const QString n = name.trimmed();
    if (n.contains(QStringLiteral("Front Pink In")) || n.contains(QStringLiteral("Front Green In")))
        return QStringLiteral("Entrada");
    if (n.contains(QString::fromUtf8("Mixagem estéreo")))
        return QString::fromUtf8("Mixagem estéreo");
    if (n.contains(QStringLiteral("Conector AUX Interno")))
        return QStringLiteral("Conector AUX Interno");
    for (const char* s : {"Subwoofer", "Front", "Center", "Side", "Rear"})
        if (n.contains(QLatin1String(s)))
            return QStringLiteral("Alto-falantes");
    return QStringLiteral("Indefinido");
}

TDevice TZarpoDevice::CaptureKind(const QString& label)
{
    // Only the four input-like labels count as Input. Every other label, including Indefinido,
    // Alto-falantes and HDMI, is treated as OutputMixerIN.
    if (label == QLatin1String("Entrada") || label == QLatin1String("Microfone") ||
        label == QString::fromUtf8("Mixagem estéreo") ||
        label == QLatin1String("Conector AUX Interno"))
        return TDevice::Input;
    return TDevice::OutputMixerIN;
}

void TZarpoDevice::AddDeviceToList(std::int32_t ADeviceID, const QString& ADeviceName,
                                   TDevice ADeviceType)
{
    try {
        FListDevices.append(TDispositivo{ADeviceID, ADeviceName, ADeviceType});
    } catch (...) {
        // Appending a record never fails the enumeration.
    }
}

void TZarpoDevice::LoadDevices()
{
    FListDevices.clear();

    int enabled = 0;
    BASS_DEVICEINFO out{};
    // The loop stops at the first number the source rejects, so a gap ends the enumeration.
    for (DWORD i = 0; m_source->outputDevice(i, out); ++i) {
        if (!(out.flags & BASS_DEVICE_ENABLED))
            continue;
        if (enabled++ > 0) // the first enabled device is the no-sound device
            AddDeviceToList(static_cast<std::int32_t>(i), QString::fromUtf8(out.name),
                            TDevice::Output);
    }

    int captures = 0;
    BASS_WASAPI_DEVICEINFO in{};
    for (DWORD i = 0; m_source->captureDevice(i, in); ++i) {
        const QString name = QString::fromUtf8(in.name);
        // The label and kind are computed for every endpoint. Only endpoints that carry both the
        // INPUT and the ENABLED flags are listed and counted.
        const TDevice kind = CaptureKind(CaptureLabel(in.type, name));
        if ((in.flags & BASS_WASAPI_DEVICE_INPUT) && (in.flags & BASS_WASAPI_DEVICE_ENABLED)) {
            AddDeviceToList(static_cast<std::int32_t>(i), name, kind);
            ++captures;
        }
    }
    // The message appears when no enabled capture endpoint is found, including when the source
    // lists none at all.
    if (captures == 0)
        Dialogs::message(QString::fromUtf8(
            "Não é possível encontrar dispositivos de entrada WASAPI com BASS_WASAPI()"));
}
