// The button grid of the soundboard window: building it from the buttons of the current profile,
// the actions that carry the shortcuts, the icons and the layout.

#include "botaogradiente.h"
#include "dm.h"
#include "frmvavizidez.h"
#include "peresources.h"
#include "programfolder.h"
#include "shortcuttext.h"
#include "ui_frmvavizidez.h"
#include "zarpoplayer.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QScrollArea>
#include <QTimer>

namespace {

constexpr int SequencePictures = 20;
constexpr int IconSize = 32;
// The smallest size a profile can give its buttons; used when the profile gives none.
constexpr int SmallestButton = 80;

QString campo(const Dataset* ds, const char* nome)
{
    return ds->asString(QString::fromLatin1(nome));
}

// Restores the cursor however the build ends.
struct HourglassCursor
{
    HourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourglassCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

void TFrmVavizidez::ProcessaBotoes()
{
    HourglassCursor cursor;
    try {
        QCoreApplication::processEvents();
        ContadorPlaylist = 0;

        // The old grid goes with every button, bar, player and timer on it. Its sounds stop now;
        // the objects are freed once the event that got us here has returned, because this can
        // run inside a click of one of those buttons or a stop event of one of those players.
        SilenciaGrade();
        m_grade = new QWidget;
        m_grade->setObjectName(QStringLiteral("VidizaredConteudo"));
        // The buttons are made on the new content while it is not yet in the scroll box, so the
        // grid is laid out once, when it goes in (after a failure too, as far as it got).
        struct PutGridIn
        {
            TFrmVavizidez* w;
            ~PutGridIn()
            {
                w->m_iconFiles.clear();
                w->m_ui->Vidizared->setWidget(w->m_grade);
                w->m_grade->show();
            }
        } putIn{this};

        ImageBotoes.clear();
        ImageSeq.clear();
        CarregaImagensSequencia();

        Dataset* q = DM ? DM->Q_Vavizidez : nullptr;
        if (DM && DM->DB_ZarpoPlay.connected()) {
            DM->Q_VinhetasBotoes->close();
            DM->Q_VinhetasBotoes->open();
        }
        if (q) {
            q->close();
            q->open();
            q->first();
        }
        PreparaArrays();

        if (q && !q->isEmpty()) {
            const int size = DM->Q_PerfilBotoes->active() && !DM->Q_PerfilBotoes->isEmpty()
                                 ? DM->Q_PerfilBotoes->asInteger(QStringLiteral("PBO_TAMANHO"))
                                 : 0;
            const int columns = size > 0 ? (m_ui->Vidizared->width() - 21) / size : 0;
            for (int p = 0; p < q->recordCount(); ++p) {
                CriaBotao(p);
                q->next();
            }
            PosicionaBotoes(columns);
        }
    } catch (...) {
        // A failed build leaves the grid as far as it got; no message.
        return;
    }
    m_ui->BPlaySeq->setEnabled(false);
    m_ui->BLimpaSeq->setEnabled(false);
    ApresentaBPlaySeq(false);
    PlaySeq = false;
}

void TFrmVavizidez::SilenciaGrade()
{
    for (const QPointer<QTimer>& t : ArrayTimer)
        if (t)
            t->stop();
    for (const QPointer<TZarpoPlayer>& player : ArrayWaveOut) {
        // A stopped player raises no more events (this may run inside the stop event of one).
        if (!player || !player->Estado().Contains(esTocando))
            continue;
        // No event of the old grid may reach the window after it is gone.
        player->SetOnStart(nullptr);
        player->SetOnStop(nullptr);
        player->Stop();
    }
    QWidget* old = m_ui->Vidizared->takeWidget();
    if (old) {
        old->hide();
        old->deleteLater();
    }
    m_grade = nullptr;
}

void TFrmVavizidez::CarregaImagensSequencia()
{
    const PeResources lib(programFolderWithSeparator() + QStringLiteral("IconList.dll"));
    for (int i = 0; i < SequencePictures && i < lib.iconCount(); ++i) {
        const QImage img = lib.iconImage(i, QSize(IconSize, IconSize));
        if (!img.isNull())
            ImageSeq.append(img);
    }
}

void TFrmVavizidez::PreparaArrays()
{
    ArrayBotao.clear();
    ArrayProgressao.clear();
    ArrayWaveOut.clear();
    ArrayTimer.clear();
    // The old actions stop answering their shortcuts now and are freed later: this can run
    // inside the shortcut of one of them.
    for (QAction* a : std::as_const(AL)) {
        removeAction(a);
        a->deleteLater();
    }
    AL.clear();

    const int n = DM && DM->Q_Vavizidez->active() ? DM->Q_Vavizidez->recordCount() : 0;
    ArrayBotao.resize(n);
    ArrayProgressao.resize(n);
    ArrayWaveOut.resize(n);
    ArrayTimer.resize(n);
    for (int i = 1; i <= n; ++i) {
        auto* a = new QAction(this);
        a->setObjectName(QStringLiteral("Action") + QString::number(i));
        connect(a, &QAction::triggered, this, [this, a] { ActionExecute(a); });
        addAction(a);
        AL.append(a);
    }
}

void TFrmVavizidez::CriaBotao(int Index)
{
    const Dataset* q = DM->Q_Vavizidez;
    auto* b = new TBotaoGradiente(m_grade);
    ArrayBotao[Index] = b;
    b->setObjectName(QStringLiteral("Botao") + QString::number(Index + 1));
    b->setText(campo(q, "BT_DESCRICAO").trimmed());

    const QString tipo = campo(q, "BT_TIPO");
    const QString horaCerta = m_ui->lblHoraCerta->text();
    const QString temperatura = m_ui->lblTemperatura->text();
    if (tipo == QLatin1String("E")) {
        b->Alvo = campo(q, "BT_ARQUIVO");
        const QString descricao = campo(q, "BT_DESCRICAO").toUpper();
        if (descricao == QLatin1String("HORA CERTA"))
            b->Alvo = horaCerta;
        else if (descricao == QLatin1String("TEMPERATURA"))
            b->Alvo = temperatura;
    } else {
        // The sibling product's item of the button. When its database is not connected or the
        // item is gone there is nothing to read: such a button gets no target and plays nothing
        // (an hour button needs no item and keeps working).
        Dataset* itens = DM->Q_VinhetasBotoes;
        const bool temItem =
            itens->active() &&
            itens->locate(QStringLiteral("VIN_CODIGO"), q->value(QStringLiteral("VIN_CODIGO")));
        if (tipo == QLatin1String("H")) {
            b->Alvo = horaCerta.toUpper();
            // Kept in its stored letter case: file names here tell the case apart.
            b->PastaHora = campo(q, "BT_ARQUIVO").trimmed();
        } else if (temItem) {
            const QString vinTipo = campo(itens, "VIN_TIPO");
            const QString arquivo = campo(itens, "VIN_ARQUIVO");
            if (vinTipo == QLatin1String("W"))
                b->Alvo = temperatura;
            else if (vinTipo == QLatin1String("V"))
                b->Alvo = DM->FPath + QStringLiteral("Vinhetas/") + arquivo;
            else if (vinTipo == QLatin1String("E"))
                b->Alvo = DM->FPath + QStringLiteral("Efeitos/") + arquivo;
            else if (vinTipo == QLatin1String("S"))
                b->Alvo = DM->FPath + QStringLiteral("Trilhas/") + arquivo;
            else if (vinTipo == QLatin1String("L"))
                b->Alvo = DM->FPath + QStringLiteral("Locucoes/") + arquivo;
        }
    }

    connect(b, &QPushButton::clicked, this, [this, b] { BotaoClick(b); });

    const QString arquivoIcone = campo(q, "BT_ARQUIVOICONE");
    if (!q->isNull(QStringLiteral("BT_ARQUIVOICONE")) && QFileInfo(arquivoIcone).isFile()) {
        const int antes = int(ImageBotoes.size());
        AdicionaIcone(arquivoIcone, q->asInteger(QStringLiteral("BT_INDEXICONE")), ImageBotoes);
        // Only an icon really added is this button's; otherwise it shows none.
        if (ImageBotoes.size() > antes)
            b->setImagens(&ImageBotoes, int(ImageBotoes.size()) - 1);
    }

    AL[Index]->setShortcut(TextToKeySequence(campo(q, "BT_ATALHO")));
}

void TFrmVavizidez::AdicionaIcone(const QString& arquivo, int indice, QList<QImage>& lista)
{
    // One read of each icon file per build: a grid of a hundred buttons usually takes every
    // icon from the same library.
    std::shared_ptr<PeResources>& lib = m_iconFiles[arquivo];
    if (!lib)
        lib = std::make_shared<PeResources>(arquivo);
    const QImage img = lib->iconImage(indice, QSize(IconSize, IconSize));
    if (!img.isNull())
        lista.append(img);
}

void TFrmVavizidez::PosicionaBotoes(int columns)
{
    if (ArrayBotao.isEmpty() || !m_grade)
        return;
    int size = 0;
    if (columns > 0) {
        size = (m_ui->Vidizared->width() - 25) / columns;
    }
    if (columns <= 0 || size <= 0) {
        // Not even one column fits (or the profile gives no size): one column of buttons at the
        // profile's own size, scrolled vertically.
        columns = 1;
        const int perfil = DM && DM->Q_PerfilBotoes->active() && !DM->Q_PerfilBotoes->isEmpty()
                               ? DM->Q_PerfilBotoes->asInteger(QStringLiteral("PBO_TAMANHO"))
                               : 0;
        size = perfil > 0 ? perfil : SmallestButton;
    }
    const int n = int(ArrayBotao.size());
    for (int p = 0; p < n; ++p) {
        TBotaoGradiente* b = ArrayBotao[p];
        if (!b)
            continue;
        const int c = p % columns;
        const int r = p / columns;
        b->setGeometry(2 + c * (size + 1), 2 + r * (size + 1), size, size);
        if (TProgressoGradiente* bar = ArrayProgressao.value(p))
            bar->setGeometry(b->x() + 4, b->y() + b->height() - 17, b->width() - 8, 13);
    }
    const int rows = (n + columns - 1) / columns;
    const int width = std::max(m_ui->Vidizared->viewport()->width(), 2 + columns * (size + 1));
    m_grade->resize(width, 2 + rows * (size + 1) + 1);
}

bool TFrmVavizidez::botaoAtivo(int p) const
{
    return p >= 0 && p < ArrayProgressao.size() && !ArrayProgressao[p].isNull();
}

int TFrmVavizidez::posicaoDe(QObject* owner) const
{
    for (int p = 0; p < ArrayBotao.size(); ++p)
        if (ArrayBotao[p] && ArrayBotao[p] == owner)
            return p;
    return -1;
}
