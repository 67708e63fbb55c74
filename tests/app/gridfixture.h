#pragma once

#include "datafixture.h"
#include "frmvavizidez.h"
#include "test_player_support.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

class TBotaoGradiente;

// The soundboard window over a real database and the real audio layer on device 0 (the
// accelerated no-sound clock, optionally captured to a WAV file).
namespace GridTest {

struct Botao
{
    QString descricao{};
    QString arquivo{};
    QString tipo = QStringLiteral("E");
    QString loop = QStringLiteral("N");
    QString atalho{};
    QString icone{};
    int indiceIcone = 0;
    QVariant vinCodigo{};
};

// The window without the version check and the audio start-up: the button players start the
// audio library themselves when nobody did.
class Janela : public TFrmVavizidez
{
public:
    void VerificaAtualizacao() override {}
    void IniciaAudio() override {}
};

class Soundboard : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The program database with profile 1 at `tamanho` pixels holding these buttons, its
    // settings file and the data module. CFG_FADEOUT takes `fadeOut` (null: NULL).
    void criaBase(int tamanho, const std::vector<Botao>& botoes, const QVariant& fadeOut = 3000);
    // The window, shown, with a grid `larguraGrade` pixels wide, and its first grid built.
    // Device 0 runs at `speed`; with `capturar` its output goes to a WAV file.
    void abre(double speed = 4.0, bool capturar = false, int larguraGrade = 776);

    TBotaoGradiente* botao(int p) const;
    bool esperaOcioso(int p, int timeoutMs = 20000);
    bool esperaAtivo(int p, int timeoutMs = 20000);
    // Frees device 0 and reads what it played (nothing when no sound ever started).
    std::vector<float> captura();

    TestSupport::TempDir home;
    QString db;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Janela> w;
    QString arquivoCaptura;
    int rate = 0, chans = 0;
};

// A tone file made once per test program.
QString tom(double seconds, double frequency, const QString& ext = QStringLiteral("wav"),
            double level = 0.5);

// The tones a capture holds, in order: the frequency of every 20 ms window that matches one of
// `candidatas` (within 3 %), with repeats of the same tone merged.
std::vector<double> tonsEmOrdem(const std::vector<float>& s, int rate, int chans,
                                const std::vector<double>& candidatas);
double segundos(const std::vector<float>& s, int chans, int rate);

} // namespace GridTest
