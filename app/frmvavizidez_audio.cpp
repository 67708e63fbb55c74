// TFrmVavizidez: the audio start-up of the soundboard window, the list of output devices and the
// template player the button players are made from.

#include "frmvavizidez.h"

#include "audiolib.h"
#include "bass.h"
#include "dialogs.h"
#include "dm.h"
#include "errorlog.h"
#include "zarpodevice.h"
#include "zarpoplayer.h"

#include <QApplication>

#include <stdexcept>

namespace {

constexpr std::uint32_t VersaoExigida = 0x0204; // 2.4, the high 16 bits of BASS_GetVersion
constexpr int BufferPadrao = 152;               // ms, when the configuration row has no value

} // namespace

TZarpoPlayer* TFrmVavizidez::CriaZarpoPlayerVavizidez(QObject* owner)
{
    // The form's stored settings of its player. DeviceID 0 is the construction value already; it
    // is not assigned through SetDeviceID, which would start a device before the library start-up.
    auto* p = new TZarpoPlayer(owner);
    p->SetName(QStringLiteral("ZarpoPlayerVavizidez"));
    p->SetBufferSize(BufferPadrao);
    p->SetLooping(false);
    TZarpoSpectrumPropertie* s = p->SpectrumProp();
    s->SetEnabled(true);
    s->SetDelayFFT(15);
    s->SetBlockWidth(5);
    s->SetDistance(1);
    s->SetBlockCount(25);
    s->SetLimit(24);
    s->SetColorBG(Qt::black);
    s->SetColorPeak(Qt::red);
    s->SetShowPeak(true);
    s->SetSpectrumType(stSpectrum);
    return p;
}

std::uint32_t TFrmVavizidez::VersaoBASS() const
{
    return BASS_GetVersion();
}

void TFrmVavizidez::IniciaAudio()
{
    // The library is started once for the whole process; the players then find the loaded flag
    // set and neither start it again nor load plug-ins.
    if (!TBass::GetBASSCarregada()) {
        BASS_Free();
        if ((VersaoBASS() >> 16) != VersaoExigida) {
            const QString texto =
                QString::fromUtf8("Versão incorreta do BASS.DLL (É necessária 2.4)");
            // The error ends FormShow; as for every error of an event handler the application's
            // error box shows it.
            Dialogs::message(texto, QApplication::applicationDisplayName(), Dialogs::Icon::Critical,
                             this);
            throw std::runtime_error(texto.toStdString());
        }
        if (!BASS_Init(0, 44100, 0, this, nullptr))
            TBass::Error(QStringLiteral("Erro ao inicializar BASS.DLL (Init)"));
        BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 50);
        BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
        TBass::SetBASSCarregada(true);
    }
    CarregaPlacas();
}

void TFrmVavizidez::CarregaPlacas()
{
    if (DM)
        DM->cdsDeviceOutput->clear();

    FDevices = FonteDispositivos ? std::make_shared<TZarpoDevice>(FonteDispositivos)
                                 : std::make_shared<TZarpoDevice>();
    FDevices->LoadDevices();
    if (DM) {
        for (const TDispositivo& d : FDevices->ListDevices())
            if (d.Tipo == TDevice::Output)
                DM->cdsDeviceOutput->append(d.ID, d.Nome);
    }

    try {
        // Recriar replaces the player's settings object, so its values are copied out first.
        TZarpoSpectrumPropertie espectro;
        espectro.Assign(*ZarpoPlayerVavizidez->SpectrumProp());
        ZarpoPlayerVavizidez->Recriar(this);
        if (!DM)
            throw std::runtime_error("sem módulo de dados");
        Dataset* cfg = DM->TB_Configuracao;
        const int placa = cfg->asInteger(QStringLiteral("CFG_PLACAVAVIZIDEZ"));
        ZarpoPlayerVavizidez->InicializarBASS(this, nullptr, &espectro,
                                              ZarpoPlayerVavizidez->Device(),
                                              static_cast<std::int16_t>(placa));
        const QVariant buffer = cfg->value(QStringLiteral("CFG_BUFFERSVAVIZIDEZ"));
        ZarpoPlayerVavizidez->SetBufferSize(!buffer.isNull() && buffer.toInt() >= 0 ? buffer.toInt()
                                                                                    : BufferPadrao);
    } catch (const std::exception& e) {
        // The start goes on with whatever the template player holds; the failure is only logged.
        GravaLogErro(QStringLiteral("Zarpo Play (Locução)"), QStringLiteral("Erro"),
                     QString::fromUtf8(e.what()), QStringLiteral("Erro no método CarregaPlacas()"),
                     QString());
    }
}
