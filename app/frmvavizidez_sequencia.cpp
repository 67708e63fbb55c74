// The play sequence: buttons marked in an order play one after another, each starting when the
// one before it ends.

#include "botaogradiente.h"
#include "frmvavizidez.h"
#include "ui_frmvavizidez.h"

#include <QApplication>
#include <QStyle>

void TFrmVavizidez::MarcaSequencia(int p)
{
    TBotaoGradiente* b = ArrayBotao.value(p);
    if (!b)
        return;
    // A marked button keeps its number: a second click does not unmark it. From the 21st on
    // there is no number picture, but the button is in the sequence all the same.
    if (b->Sequencia < 1) {
        b->Sequencia = ContadorPlaylist + 1;
        b->setImagens(&ImageSeq, ContadorPlaylist);
        ++ContadorPlaylist;
    }
    m_ui->BPlaySeq->setEnabled(true);
    m_ui->BLimpaSeq->setEnabled(true);
}

void TFrmVavizidez::BPlaySeqClick()
{
    m_ui->CbSequencia->setChecked(false);
    if (!PlaySeq) {
        PlaySeq = true;
        m_ui->BLimpaSeq->setEnabled(false);
        // The look first: when no marked button can start, the run ends (and the rebuild puts
        // the stopped look back) before this returns.
        ApresentaBPlaySeq(true);
        TocaSequencia(1);
        return;
    }
    PlaySeq = false;
    // Every active button fades out; with the run stopped their ends move nothing on.
    for (int p = 0; p < ArrayBotao.size(); ++p)
        if (botaoAtivo(p))
            PressionaBotao(p);
    m_ui->BLimpaSeq->setEnabled(true);
    ApresentaBPlaySeq(false);
}

void TFrmVavizidez::BLimpaSeqClick()
{
    m_ui->CbSequencia->setChecked(false);
    ProcessaBotoes();
    m_ui->BPlaySeq->setEnabled(false);
    m_ui->BLimpaSeq->setEnabled(false);
}

void TFrmVavizidez::TocaSequencia(int n)
{
    // Presses the button numbered n, as a click does (also while "Marcar sequência" is ticked:
    // the run plays, it does not mark). A button that cannot start (its file is gone, a
    // temperature button) has no end to wait for, so the run goes on with the next number; past
    // the last number it ends as when the last button ends.
    for (; PlaySeq && n <= ContadorPlaylist; ++n) {
        bool started = false;
        for (int p = 0; p < ArrayBotao.size() && PlaySeq; ++p) {
            const QPointer<TBotaoGradiente> b = ArrayBotao[p];
            if (!b || b->Sequencia != n)
                continue;
            PressionaBotao(p);
            if (b && botaoAtivo(p))
                started = true;
        }
        if (started)
            return;
    }
    if (PlaySeq)
        ProcessaBotoes();
}

void TFrmVavizidez::ApresentaBPlaySeq(bool tocando)
{
    QToolButton* b = m_ui->BPlaySeq;
    b->setIcon(style()->standardIcon(tocando ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    b->setText(tocando ? m_ui->lblPararSequencia->text() : m_ui->lblTocarSequencia->text());
}
