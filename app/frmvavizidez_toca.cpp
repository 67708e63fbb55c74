// Pressing a grid button: an idle button starts its sound on a player of its own, an active one
// fades out, and the end of a sound returns the button to idle, restarts a looping one, plays the
// minutes of a split time check or moves a running sequence on.

#include "audiolib.h"
#include "botaogradiente.h"
#include "clock.h"
#include "dm.h"
#include "frmvavizidez.h"
#include "paths.h"
#include "playroutines.h"
#include "programfolder.h"
#include "ui_frmvavizidez.h"
#include "zarpoplayer.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QScrollArea>
#include <QTimer>

#include <cmath>

namespace {

constexpr int ProgressTimerMs = 30;
constexpr int LoopBufferMs = 152;
constexpr int TimeCheckBufferMs = 200;
constexpr DWORD TimeCheckUpdatePeriodMs = 20;

const QString HoraCertaMarker = QStringLiteral("HORA CERTA");

bool tocando(const TZarpoPlayer* player)
{
    return player && player->Estado().Contains(esTocando);
}

} // namespace

void TFrmVavizidez::BotaoClick(TBotaoGradiente* Sender)
{
    const int p = posicaoDe(Sender);
    if (p < 0)
        return;
    if (m_ui->CbSequencia->isChecked()) {
        MarcaSequencia(p);
        return;
    }
    PressionaBotao(p);
}

void TFrmVavizidez::PressionaBotao(int p)
{
    if (!botaoAtivo(p)) {
        TocaBotao(p);
        return;
    }
    // A second press fades the button out; its stop event then ends it.
    BotaoAtual = p;
    ArrayProgressao[p]->hide();
    repaint();
    QCoreApplication::processEvents();
    TZarpoPlayer* player = ArrayWaveOut.value(p);
    if (!player)
        return; // the grid was rebuilt meanwhile
    player->SetLooping(false);
    bool ok = false;
    const int fade = DM && DM->TB_Configuracao->active()
                         ? DM->TB_Configuracao->value(QStringLiteral("CFG_FADEOUT")).toInt(&ok)
                         : 0;
    player->FadeOut(static_cast<DWORD>(ok && fade > 0 ? fade : 0));
}

void TFrmVavizidez::ActionExecute(QAction* Sender)
{
    const int p = int(AL.indexOf(Sender));
    if (p < 0 || p >= ArrayBotao.size() || !ArrayBotao[p])
        return;
    m_ui->Vidizared->setFocus();
    ArrayBotao[p]->click();
}

void TFrmVavizidez::TocaBotao(int p)
{
    TBotaoGradiente* b = ArrayBotao.value(p);
    if (!b)
        return;
    const QString T = b->Alvo;
    const QString U = T.trimmed().toUpper();
    // The marker as built (the caption of lblHoraCerta, which a translation may change) or as
    // stored by earlier versions.
    const bool horaCerta =
        U == HoraCertaMarker || U == m_ui->lblHoraCerta->text().trimmed().toUpper();
    if (!horaCerta && !QFileInfo(T).isFile())
        return; // a missing file, a temperature button, no target: the press is ignored

    BotaoAtual = p;
    CriaProgressao(p, b);

    // A fresh player for every start, set up like the window's template player. The player and
    // timer of the previous start are stopped already; they go now rather than with the grid, so
    // a looping button does not pile them up.
    if (TZarpoPlayer* old = ArrayWaveOut.value(p))
        old->deleteLater();
    if (QTimer* old = ArrayTimer.value(p)) {
        old->stop();
        old->deleteLater();
    }
    auto* player = new TZarpoPlayer(b);
    ArrayWaveOut[p] = player;
    const TZarpoPlayer* modelo = ZarpoPlayerVavizidez;
    if (modelo) {
        player->InicializarBASS(this, nullptr, modelo->SpectrumProp(), modelo->Device(),
                                static_cast<std::int16_t>(modelo->DeviceID()));
        player->SetBufferSize(modelo->BufferSize());
    } else {
        player->InicializarBASS(this, nullptr, nullptr, TDevice::Output, 0);
    }
    player->SetOnStart([this](QObject* s) { PlayerStart(s); });
    player->SetOnStop([this](QObject* s) { PlayerStop(s); });
    player->SetDevice(TDevice::Output);
    player->SetVolume(1.0f);

    auto* timer = new QTimer(b);
    ArrayTimer[p] = timer;
    timer->setInterval(ProgressTimerMs);
    connect(timer, &QTimer::timeout, this, [this, timer] { TimerProgressaoTimer(timer); });
    timer->start();

    Dataset* q = DM ? DM->Q_Vavizidez : nullptr;
    if (q && q->active())
        q->setRecNo(p + 1);
    if (q && q->active() && q->asString(QStringLiteral("BT_LOOP")) == QLatin1String("S")) {
        player->SetLooping(true);
        player->SetBufferSize(LoopBufferMs);
    }

    if (!horaCerta) {
        TocaArquivo(ResolveCaminho(T, true), b->text(), player, 0, 0);
    } else {
        ArquivoUnico = true;
        TocaHoraCerta(p, b, b->PastaHora);
    }

    // A sound that did not start (a file that cannot be decoded, a time-check file that is
    // missing) brings no stop event: without this the button would stay active and silent.
    if (ArrayWaveOut.value(p) == player && !tocando(player)) {
        if (horaCerta)
            ArquivoUnico = true;
        VoltaParaOcioso(p);
    }
}

void TFrmVavizidez::CriaProgressao(int p, TBotaoGradiente* botao)
{
    // The grid is painted again with the new bar at the next paint rather than now: painting a
    // grid of a hundred buttons synchronously would delay the start of the sound by milliseconds.
    if (m_grade)
        m_grade->update();
    auto* bar = new TProgressoGradiente(m_grade);
    bar->setObjectName(QStringLiteral("Progressao") + QString::number(p + 1));
    bar->setGeometry(botao->x() + 3, botao->y() + botao->height() - 17, botao->width() - 8, 13);
    bar->show();
    ArrayProgressao[p] = bar;
}

void TFrmVavizidez::TimerProgressaoTimer(QTimer* Sender)
{
    const int p = posicaoDe(Sender->parent());
    if (p < 0)
        return;
    TZarpoPlayer* player = ArrayWaveOut.value(p);
    TProgressoGradiente* bar = ArrayProgressao.value(p);
    if (!bar || !tocando(player) || player->Channel() == 0)
        return;
    const DWORD length = player->PlayLength();
    if (length == 0)
        return;
    bar->setValue(int(std::lround(double(player->Position()) * 100.0 / double(length))));
}

void TFrmVavizidez::PlayerStart(QObject*)
{
    if (QTimer* t = ArrayTimer.value(BotaoAtual))
        t->start();
}

void TFrmVavizidez::PlayerStop(QObject* Sender)
{
    auto* player = qobject_cast<TZarpoPlayer*>(Sender);
    const int p = player ? posicaoDe(player->parent()) : -1;
    if (p < 0)
        return; // a player of a grid that is gone
    Dataset* q = DM ? DM->Q_Vavizidez : nullptr;
    if (q && q->active())
        q->setRecNo(p + 1);

    if (!ArquivoUnico) {
        // The hour half of a time check has ended: the minutes follow on the same player.
        TocaHoraCerta(p, nullptr, QString());
        ArquivoUnico = true;
        if (!tocando(ArrayWaveOut.value(p)))
            FimDoBotao(p); // no minute file: the time check ends here instead of hanging
        return;
    }
    if (player->Looping() && botaoAtivo(p)) {
        if (QTimer* t = ArrayTimer.value(p))
            t->stop();
        player->Stop();
        delete ArrayProgressao[p].data();
        ArrayProgressao[p] = nullptr;
        TocaBotao(p);
        // When it could not start again (its file went away) it ends like a button that does
        // not loop, so a running sequence goes on.
        if (!botaoAtivo(p))
            FimDoBotao(p);
        return;
    }
    if (!player->Looping() && ArrayTimer.value(p))
        FimDoBotao(p);
}

void TFrmVavizidez::VoltaParaOcioso(int p)
{
    if (QTimer* t = ArrayTimer.value(p))
        t->stop();
    if (TZarpoPlayer* player = ArrayWaveOut.value(p))
        player->Stop();
    delete ArrayProgressao.value(p).data();
    if (p >= 0 && p < ArrayProgressao.size())
        ArrayProgressao[p] = nullptr;
}

void TFrmVavizidez::FimDoBotao(int p)
{
    VoltaParaOcioso(p);
    TBotaoGradiente* b = ArrayBotao.value(p);
    if (!b)
        return;
    const int n = b->Sequencia;
    if (PlaySeq && n == ContadorPlaylist) {
        // The last button of the run has ended: the rebuild ends the run and clears the marks.
        b->Sequencia = 0;
        ProcessaBotoes();
        return;
    }
    if (ContadorPlaylist == 0)
        b->Sequencia = 0;
    if (PlaySeq)
        TocaSequencia(n + 1);
}

void TFrmVavizidez::TocaHoraCerta(int p, TBotaoGradiente* botao, const QString& pastaHora)
{
    TZarpoPlayer* player = ArrayWaveOut.value(p);
    if (!player)
        return;
    Hora = Clock::now().toString(QStringLiteral("HH:mm:ss"));
    const QString hh = Hora.mid(0, 2);
    const QString mm = Hora.mid(3, 2);
    const QString D = !pastaHora.isEmpty()
                          ? pastaHora + QLatin1Char('/')
                          : programFolderWithSeparator() + QStringLiteral("horas/");
    // Library-wide, and it stays so for the rest of the run.
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, TimeCheckUpdatePeriodMs);
    player->SetBufferSize(TimeCheckBufferMs);

    const TBotaoGradiente* b = botao ? botao : ArrayBotao.value(p).data();
    const QString titulo = b ? b->text() : QString();
    auto toca = [&](const QString& arquivo) { TocaArquivo(arquivo, titulo, player, 0, 0); };
    auto existe = [](const QString& arquivo) { return QFileInfo(arquivo).isFile(); };

    if (ArquivoUnico) {
        const QString inteiro = D + QLatin1Char('H') + hh + QLatin1Char('M') + mm;
        if (existe(inteiro + QStringLiteral(".wav"))) {
            toca(inteiro + QStringLiteral(".wav"));
        } else if (existe(inteiro + QStringLiteral(".mp3"))) {
            toca(inteiro + QStringLiteral(".mp3"));
        } else {
            // Split: the hour now, the minutes when the hour has been said.
            ArquivoUnico = false;
            const QString hora = D + QLatin1Char('H') + hh;
            toca(existe(hora + QStringLiteral(".wav")) ? hora + QStringLiteral(".wav")
                                                       : hora + QStringLiteral(".mp3"));
        }
    } else {
        ArquivoUnico = false;
        const QString minutos = D + QLatin1Char('M') + mm;
        toca(existe(minutos + QStringLiteral(".wav")) ? minutos + QStringLiteral(".wav")
                                                      : minutos + QStringLiteral(".mp3"));
    }
}
