// TFrmVavizidez: editing the soundboard from the window itself. The grid's popup menu deletes,
// changes, moves and adds buttons; the profile list switches profiles; "Editar Perfil" and
// "Opções" open their dialogs.

#include "frmvavizidez.h"

#include "ui_frmvavizidez.h"

#include "botaogradiente.h"
#include "dialogs.h"
#include "dm.h"
#include "zarpoplayer.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>

namespace {

// Runs a handler the way the application runs every event handler: an error it raises is shown
// in the application's error box and the program goes on. Qt must not see an exception leave a
// slot.
void trata(QWidget* janela, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        Dialogs::message(QString::fromUtf8(e.what()), QApplication::applicationDisplayName(),
                         Dialogs::Icon::Critical, janela);
    }
}

// Calls back when the watched control gets the keyboard focus.
class AoReceberFoco : public QObject
{
public:
    AoReceberFoco(QObject* parent, std::function<void()> f) : QObject(parent), m_f(std::move(f)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn)
            m_f();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_f;
};

} // namespace

void TFrmVavizidez::LigaEdicao()
{
    ExcluirBoto1 = PopupMenu1->findChild<QAction*>(QStringLiteral("ExcluirBoto1"));
    AlterarBoto1 = PopupMenu1->findChild<QAction*>(QStringLiteral("AlterarBoto1"));
    AlterarPosio1 = PopupMenu1->findChild<QAction*>(QStringLiteral("AlterarPosio1"));
    AdicionarBoto1 = PopupMenu1->findChild<QAction*>(QStringLiteral("AdicionarBoto1"));

    connect(PopupMenu1, &QMenu::aboutToShow, this,
            [this] { trata(this, [this] { PopupMenu1Popup(); }); });
    const std::pair<QAction*, void (TFrmVavizidez::*)()> itens[] = {
        {ExcluirBoto1, &TFrmVavizidez::ExcluirBoto1Click},
        {AlterarBoto1, &TFrmVavizidez::AlterarBoto1Click},
        {AlterarPosio1, &TFrmVavizidez::AlterarPosio1Click},
        {AdicionarBoto1, &TFrmVavizidez::AdicionarBoto1Click},
    };
    for (const auto& [acao, handler] : itens) {
        if (acao)
            connect(acao, &QAction::triggered, this,
                    [this, h = handler] { trata(this, [this, h] { (this->*h)(); }); });
    }

    // The scroll box keeps this policy across rebuilds, which only replace its content. A right
    // click on a button or on the background of the grid reaches it.
    ui()->Vidizared->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui()->Vidizared, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { trata(this, [this, pos] { MenuDaGrade(pos); }); });

    QComboBox* cb = ui()->CBPerfil;
    cb->installEventFilter(new AoReceberFoco(cb, [this] { CBPerfilEnter(); }));
    // The user's choice moves the profiles dataset to the chosen row (the buttons query follows
    // it); then the window decides whether the grid may change.
    connect(cb, &QComboBox::activated, this, [this](int row) {
        trata(this, [this, row] {
            if (DM && DM->Q_PerfilBotoes->active())
                DM->Q_PerfilBotoes->setRecNo(row + 1);
            CBPerfilClick();
        });
    });
    connect(ui()->BEditarPerfil, &QAbstractButton::clicked, this,
            [this] { trata(this, [this] { BEditarPerfilClick(); }); });
    connect(ui()->BOpcoes, &QAbstractButton::clicked, this,
            [this] { trata(this, [this] { BOpcoesClick(); }); });
}

// ---- Helpers ----------------------------------------------------------------------------------

QString TFrmVavizidez::textoDe(const char* label) const
{
    const auto* l = findChild<QLabel*>(QLatin1String(label));
    return l ? l->text() : QString();
}

bool TFrmVavizidez::algumBotaoTocando() const
{
    // A button counts as playing while its player is exactly in esTocando, fading out included.
    for (const auto& player : ArrayWaveOut) {
        if (player && player->Estado().Contains(esTocando))
            return true;
    }
    return false;
}

int TFrmVavizidez::posicaoDoAlvo() const
{
    if (!FAlvoPopup)
        return -1;
    for (int p = 0; p < ArrayBotao.size(); ++p) {
        if (ArrayBotao[p] && ArrayBotao[p] == FAlvoPopup)
            return p;
    }
    return -1;
}

void TFrmVavizidez::SelecionaPerfil(int pboCodigo)
{
    selectProfile(pboCodigo);
    if (DM && DM->Q_PerfilBotoes->active())
        DM->Q_PerfilBotoes->locate(QStringLiteral("PBO_CODIGO"), pboCodigo);
}

void TFrmVavizidez::RolaParaTopo()
{
    QScrollArea* grade = ui()->Vidizared;
    // Painting is held while the position changes, so no half-scrolled grid is shown.
    const bool atualiza = grade->updatesEnabled();
    grade->setUpdatesEnabled(false);
    grade->verticalScrollBar()->setValue(0);
    grade->setUpdatesEnabled(atualiza);
}

// ---- Popup menu -------------------------------------------------------------------------------

void TFrmVavizidez::MenuDaGrade(const QPoint& pos)
{
    QWidget* vp = ui()->Vidizared->viewport();
    // A progress bar lies over its button: the button under the point is the subject.
    QWidget* alvo = ui()->Vidizared;
    for (const auto& b : ArrayBotao) {
        if (b && b->isVisible() && b->rect().contains(b->mapFrom(vp, pos))) {
            alvo = b;
            break;
        }
    }
    AbrePopupMenu1(alvo, vp->mapToGlobal(pos));
}

void TFrmVavizidez::AbrePopupMenu1(QWidget* alvo, const QPoint& globalPos)
{
    FAlvoPopup = alvo;
    PopupMenu1->popup(globalPos); // aboutToShow runs PopupMenu1Popup
}

void TFrmVavizidez::PopupMenu1Popup()
{
    QAction* doBotao[] = {AlterarBoto1, ExcluirBoto1, AlterarPosio1};
    if (algumBotaoTocando()) {
        // Nothing may change under a sound; the items keep their visibility.
        for (QAction* a : doBotao)
            a->setEnabled(false);
        AdicionarBoto1->setEnabled(false);
        return;
    }
    const bool noBotao = posicaoDoAlvo() >= 0;
    for (QAction* a : doBotao) {
        a->setEnabled(noBotao);
        a->setVisible(noBotao);
    }
    AdicionarBoto1->setVisible(!noBotao);
    AdicionarBoto1->setEnabled(!noBotao);
}

void TFrmVavizidez::ExcluirBoto1Click()
{
    const int p = posicaoDoAlvo();
    if (p < 0 || !DM)
        return;
    if (Dialogs::question(textoDe("lblDesejaRealmenteExcluirEsteBotao"), textoDe("lblConfirmacao"),
                          this) != Dialogs::Answer::Yes)
        return;
    Dataset* q = DM->Q_Vavizidez;
    q->setRecNo(p + 1);
    q->remove();
    q->applyUpdates(); // the data module's after-delete rule has written and committed it
    // The other buttons keep their order numbers: a delete leaves a gap, no renumbering.
    delete ArrayBotao[p].data();
    ProcessaBotoes();
}

void TFrmVavizidez::AlterarBoto1Click()
{
    const int p = posicaoDoAlvo();
    if (p < 0 || !DM)
        return;
    DM->Q_Vavizidez->setRecNo(p + 1);
    // The button properties dialog (TFrmBotoes, Acao "Alterar") opens here on this row once the
    // authoring dialogs are part of the program; saving there rebuilds the grid.
}

void TFrmVavizidez::AlterarPosio1Click()
{
    const int p = posicaoDoAlvo();
    if (p < 0 || !DM)
        return;
    QString resposta;
    if (!Dialogs::input(QStringLiteral("Zarpo Vidizared"), textoDe("lblDigiteNovaPosicaoBotao"),
                        resposta, this) ||
        resposta.isEmpty())
        return;
    bool numero = false;
    int v = resposta.trimmed().toInt(&numero);
    if (!numero)
        v = 0;
    if (v <= 0) {
        Dialogs::message(textoDe("lblPosicaoInformadaInvalida"), QString(), Dialogs::Icon::None,
                         this);
        return;
    }

    Dataset* q = DM->Q_Vavizidez;
    q->setRecNo(p + 1);
    const int ordem = q->asInteger(QStringLiteral("BT_ORDEM"));
    // The new place is compared with the order number. Moving towards the end, the gap opens one
    // further on, because the button itself leaves a hole before it.
    const int nova = ordem < v ? v + 1 : v;
    const QVariant perfil = q->value(QStringLiteral("PBO_CODIGO"));

    DM->SP_AlteraOrdemVavizidez.setParam(QStringLiteral("ORDEM"), nova);
    DM->SP_AlteraOrdemVavizidez.setParam(QStringLiteral("PERFIL"), perfil);
    DM->SP_AlteraOrdemVavizidez.execProc();

    q->edit();
    q->setValue(QStringLiteral("BT_ORDEM"), nova);
    q->post();
    q->applyUpdates();
    q->transaction()->commitRetaining();

    DM->SP_ReordenarVavizidez.setParam(QStringLiteral("PERFIL"), perfil);
    DM->SP_ReordenarVavizidez.execProc();
    DM->SP_ReordenarVavizidez.transaction()->commitRetaining();

    q->close();
    q->open();
    ProcessaBotoes();
}

void TFrmVavizidez::AdicionarBoto1Click()
{
    // The batch dialog (TFrmCriaBotoes, Acao "Inserir", for the selected profile) opens here once
    // the authoring dialogs are part of the program; the grid is rebuilt after it closes.
}

// ---- Profile list and profile strip -----------------------------------------------------------

void TFrmVavizidez::CBPerfilEnter()
{
    nPerfilSelecinado = selectedProfile();
}

void TFrmVavizidez::CBPerfilClick()
{
    // The new profile is already current in the dataset. Each playing button may veto the change;
    // a No puts the previous profile back and leaves the grid and its sounds alone.
    for (int p = 0; p < ArrayWaveOut.size(); ++p) {
        const QPointer<TZarpoPlayer> player = ArrayWaveOut[p];
        if (!player || !player->Estado().Contains(esTocando))
            continue;
        if (Dialogs::question(textoDe("lblDesejainterromperbotaoemexecucacao"), windowTitle(),
                              this) != Dialogs::Answer::Yes) {
            SelecionaPerfil(nPerfilSelecinado);
            return;
        }
    }
    nPerfilSelecinado = selectedProfile();
    RolaParaTopo();
    ProcessaBotoes();
}

void TFrmVavizidez::BEditarPerfilClick()
{
    // The profiles dialog (TFrmPerfilBotao) opens here once the authoring dialogs are part of the
    // program: playing buttons are asked about and faded first, and afterwards the last profile of
    // the reopened list is selected.
}

void TFrmVavizidez::BOpcoesClick()
{
    // The options dialog (TFrmOpcoes) opens here once it is part of the program.
}
