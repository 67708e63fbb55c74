// The device enumerator, the error texts and the error box.

#include "bass.h"
#include "dialogs.h"
#include "zarpodevice.h"

#include "audiolib.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the fake output table. Its index is the device number and flags carries
// BASS_DEVICE_ENABLED or nothing.
struct FakeOutput
{
    const char* name;
    DWORD flags;
};
// One row of the fake capture table. type is the WASAPI device type number the labels and kinds
// are chosen from.
struct FakeCapture
{
    const char* name;
    DWORD type;
    DWORD flags;
};

// Answers device queries from two fixed tables instead of the library. Each index past a table's
// end returns false, which ends that enumeration.
class TableSource : public DeviceInfoSource
{
public:
    TableSource(std::vector<FakeOutput> o, std::vector<FakeCapture> c)
        : m_out(std::move(o)), m_in(std::move(c))
    {
    }
    bool outputDevice(DWORD device, BASS_DEVICEINFO& info) override
    {
        if (device >= m_out.size())
            return false;
        info = BASS_DEVICEINFO{m_out[device].name, "", m_out[device].flags};
        return true;
    }
    bool captureDevice(DWORD device, BASS_WASAPI_DEVICEINFO& info) override
    {
        if (device >= m_in.size())
            return false;
        // The fields are name, id, type and flags, then two zero periods and a 48000 Hz stereo mix
        // format that the tests never check.
        info = BASS_WASAPI_DEVICEINFO{
            m_in[device].name, "", m_in[device].type, m_in[device].flags, 0, 0, 48000, 2};
        return true;
    }

private:
    std::vector<FakeOutput> m_out;
    std::vector<FakeCapture> m_in;
};

constexpr DWORD kOn = BASS_DEVICE_ENABLED;
// A capture row is listed only when it carries both the input and the enabled flag.
constexpr DWORD kIn = BASS_WASAPI_DEVICE_INPUT | BASS_WASAPI_DEVICE_ENABLED;

struct Listed
{
    int id;
    const char* name;
    TDevice kind;
};

// The size check is an ASSERT so that a short list stops the test before indexing past its end.
// Each entry is then compared by id, name and kind, tagged with its position.
void expectList(const TZarpoDevice& d, const std::vector<Listed>& expected)
{
    ASSERT_EQ(d.ListDevices().size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TDispositivo& got = d.ListDevices()[static_cast<qsizetype>(i)];
        EXPECT_EQ(got.ID, expected[i].id) << i;
        EXPECT_EQ(got.Nome, QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(got.Tipo, expected[i].kind) << i;
    }
}

} // namespace

TEST(ZarpoDevice, ListsEnabledOutputsExceptTheFirstThenEnabledCaptures)
{
    Dialogs::clearShown();
    TZarpoDevice d(std::make_shared<TableSource>(
        std::vector<FakeOutput>{
            {"No sound", kOn}, {"Placa A", kOn}, {"Placa off", 0}, {"Placa B", kOn}},
        std::vector<FakeCapture>{
            {"Alto-falantes (Realtek)", 1, BASS_WASAPI_DEVICE_ENABLED}, // an output: not listed
            {"Microfone (USB)", 4, kIn},
            {"Line In", 2, kIn},
            {"Headset Mic", 5, kIn},
            {"  Mixagem estéreo (Realtek)  ", 12, kIn},
            {"Rear Mic", 11, kIn},
            {"Front Pink In", 10, kIn},
            {"Conector AUX Interno", 10, kIn},
            {"Microfone desligado", 4, BASS_WASAPI_DEVICE_INPUT}, // disabled
            {"Algo", 10, kIn},
        }));
    d.LoadDevices();
    // Output ids are table indexes: 0 is skipped although enabled, and 2 is disabled. Capture ids
    // are also table indexes, with rows 0 (not an input) and 8 (disabled) left out. Names keep
    // their spaces. Types 5 and 11 and the type-10 "Algo" come out as OutputMixerIN, and the other
    // listed captures as Input.
    expectList(d, {{1, "Placa A", TDevice::Output},
                   {3, "Placa B", TDevice::Output},
                   {1, "Microfone (USB)", TDevice::Input},
                   {2, "Line In", TDevice::Input},
                   {3, "Headset Mic", TDevice::OutputMixerIN},
                   {4, "  Mixagem estéreo (Realtek)  ", TDevice::Input},
                   {5, "Rear Mic", TDevice::OutputMixerIN},
                   {6, "Front Pink In", TDevice::Input},
                   {7, "Conector AUX Interno", TDevice::Input},
                   {9, "Algo", TDevice::OutputMixerIN}});
    // A non-empty capture list shows no dialog.
    EXPECT_TRUE(Dialogs::shown().isEmpty());
    // Loading again starts from an empty list.
    d.LoadDevices();
    // Ten entries again, not twenty: the second load rebuilds the list rather than appending to
    // it.
    EXPECT_EQ(d.ListDevices().size(), 10);
}

TEST(ZarpoDevice, ADisabledNoSoundDeviceMakesTheFirstRealDeviceTheSkippedOne)
{
    Dialogs::clearShown();
    TZarpoDevice d(std::make_shared<TableSource>(
        std::vector<FakeOutput>{{"No sound", 0}, {"Placa A", kOn}, {"Placa B", kOn}},
        std::vector<FakeCapture>{}));
    d.LoadDevices();
    // With device 0 disabled, the first enabled output, Placa A at index 1, is the one skipped, so
    // only Placa B is listed.
    expectList(d, {{2, "Placa B", TDevice::Output}});
    // An empty capture table produces exactly one message box, carrying the WASAPI text.
    ASSERT_EQ(Dialogs::shown().size(), 1);
    EXPECT_EQ(Dialogs::shown()[0].text,
              QString::fromUtf8(
                  "Não é possível encontrar dispositivos de entrada WASAPI com BASS_WASAPI()"));
}

TEST(ZarpoDevice, CaptureLabelsByTypeAndByName)
{
    struct Case
    {
        DWORD type;
        const char* name;
        const char* label;
    };
    // Types 0 to 9 label by type and ignore the name. Type 10 labels by name. Lower-case "rear"
    // and the empty name fall through to Indefinido.
    const Case cases[] = {
        {0, "x", "Dispositivo de rede remota"},
        {1, "x", "Alto-falantes"},
        {2, "x", "Entrada"},
        {3, "x", "Fones de ouvido"},
        {4, "x", "Microfone"},
        {5, "x", "Headset"},
        {6, "x", "Handset"},
        {7, "x", "Digital"},
        {8, "x", "SPDIF"},
        {9, "x", "HDMI"},
        {10, "Front Green In", "Entrada"},
        {10, "Front Pink In Rear", "Entrada"},
        {10, "Mixagem estéreo", "Mixagem estéreo"},
        {10, "Conector AUX Interno", "Conector AUX Interno"},
        {10, "Subwoofer", "Alto-falantes"},
        {10, "Center", "Alto-falantes"},
        {10, "Side", "Alto-falantes"},
        {10, "rear", "Indefinido"},
        {10, "", "Indefinido"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TZarpoDevice::CaptureLabel(c.type, QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.label))
            << c.type << " " << c.name;
}

TEST(ZarpoDevice, RealLayerListsOnlyRealOutputsAndCaptures)
{
    Dialogs::clearShown();
    TZarpoDevice d;
    d.LoadDevices();
    int outputs = 0;
    for (const TDispositivo& x : d.ListDevices()) {
        if (x.Tipo == TDevice::Output) {
            ++outputs;
            BASS_DEVICEINFO info{};
            // Every listed output id resolves through the library to the same name the list shows.
            ASSERT_TRUE(BASS_GetDeviceInfo(static_cast<DWORD>(x.ID), &info));
            EXPECT_EQ(QString::fromUtf8(info.name), x.Nome);
            EXPECT_GE(x.ID, 1); // never the no-sound device
        } else {
            BASS_WASAPI_DEVICEINFO info{};
            ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(static_cast<DWORD>(x.ID), &info));
            EXPECT_TRUE(info.flags & BASS_WASAPI_DEVICE_INPUT);
            // Listed captures are inputs whose type is at most 9.
            EXPECT_LE(info.type, 9u);
        }
    }
    // Outputs 1.. are exactly the layer's devices after the no-sound device.
    DWORD n = 0;
    BASS_DEVICEINFO info{};
    // Counts output devices until the library refuses an index, which leaves BASS_ERROR_DEVICE.
    while (BASS_GetDeviceInfo(n, &info))
        ++n;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // Every library device after device 0 is expected in the list, so the outputs number n − 1.
    EXPECT_EQ(outputs, static_cast<int>(n) - 1);
}

TEST(Bass, ErrorTextsAsWritten)
{
    struct Case
    {
        int code;
        const char* text;
    };
    // Codes with no text, such as 10 and 47, give only the number in brackets with a leading
    // space.
    const Case cases[] = {
        {0, "BASS_OK: Tudo está OK... (0)"},
        {5, "BASS_ERROR_HANDLE: [Identificador inválido] (5)"},
        {14, "BASS_ERROR_ALREADY: [Já inicializada / pausa] (14)"},
        {25, "BASS_ERROR_FREQ: [ Taxa de amostragem/frequência ilegal] (25)"},
        {38, "BASS_ERROR_DECODE: [O canal não é um \"canal de decodificação\"] (38)"},
        {43, "BASS_ERROR_VERSION: [Versão BASS inválido (usado por add-ons)] (43)"},
        {46, "BASS_ERROR_ENDED: [O dispositivo/device está ocupado] (46)"},
        {-1, "BASS_ERROR_UNKNOWN: [Algum outro problema desconhecido] (-1)"},
        {10, " (10)"},
        {47, " (47)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TBass::BassErrorString(c.code), QString::fromUtf8(c.text)) << c.code;
}

TEST(Bass, ErrorShowsTheMessageAndTheCurrentLibraryError)
{
    Dialogs::clearShown();
    // Handle 0 is never valid, so the library's current error becomes BASS_ERROR_HANDLE.
    BASS_ChannelPlay(0, FALSE); // leaves BASS_ERROR_HANDLE
    // A code of -7 is answered with the library's current error, 5, rather than with its own
    // number.
    EXPECT_EQ(TBass::BassErrorString(-7),
              QString::fromUtf8("BASS_ERROR_HANDLE: [Identificador inválido] (5)"));
    TBass::Error(QStringLiteral("Erro ao inicializar BASS.DLL (Init)"));
    ASSERT_EQ(Dialogs::shown().size(), 1);
    const Dialogs::Shown& s = Dialogs::shown()[0];
    EXPECT_EQ(s.caption, QStringLiteral("Erro"));
    EXPECT_EQ(s.icon, Dialogs::Icon::Critical);
    // The box text is the given message, CRLF, then the string of the current library error.
    EXPECT_EQ(s.text, QString::fromUtf8("Erro ao inicializar BASS.DLL (Init)\r\n"
                                        "BASS_ERROR_HANDLE: [Identificador inválido] (5)"));
}

TEST(Bass, LoadedFlagAndShutDown)
{
    EXPECT_FALSE(TBass::GetBASSCarregada());
    TBass::SetBASSCarregada(true);
    EXPECT_TRUE(TBass::GetBASSCarregada());
    AudioLayer::setTestOutput(0, {});
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    // Shutting down frees the device but leaves the loaded flag as it was.
    TBass::SetBASSFree();
    EXPECT_TRUE(TBass::GetBASSCarregada());   // not changed by the shut-down
    // 0xFFFFFFFF is what BASS_GetDevice returns once no device is initialised.
    EXPECT_EQ(BASS_GetDevice(), 0xFFFFFFFFu); // the device is gone
    AudioLayer::clearTestOutput();
}
