#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

class QAction;
class PeResources;
class QScrollArea;
class TBotaoGradiente;
class TProgressoGradiente;
class TZarpoPlayer;
class TZarpoDevice;     // audio start-up
class DeviceInfoSource; // audio start-up
class QMenu;
class QNetworkAccessManager;
class QTimer;
namespace Ui {
class TFrmVavizidez;
}

// The soundboard window: the profile strip, the sequence controls and the button grid.
class TFrmVavizidez : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmVavizidez(QWidget* parent = nullptr);
    // Runs FormCreate, which shows the window. Separate from the constructor so that the steps
    // below reach a subclass.
    void start() { FormCreate(); }
    ~TFrmVavizidez() override;

    Ui::TFrmVavizidez* ui() const { return m_ui.get(); }

    // Window state.
    bool FFechar = false;
    bool ArquivoUnico = false;

    QTimer* TimerIcones;
    QMenu* PopupMenu1;
    QList<QAction*> AL;              // one action per grid button, carrying its shortcut
    QList<QImage> ImageBotoesIcones; // every icon of the icon library, for the icon choosers
    QList<QImage> ImageBotoes;       // the icons shown on the grid's buttons
    QList<QImage> ImageSeq;          // the sequence-number pictures
    QNetworkAccessManager* IdHTTP1;

    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();
    void TimerIconesTimer();
    void CarregaIconesDllParaImageList(QList<QImage>& list);

    // The profile key shown in CBPerfil (-1 when none).
    int selectedProfile() const;
    void selectProfile(int pboCodigo);

    // Steps that arrive with the grid, the audio start-up and the version check. Until then they
    // do nothing; each is called exactly where the start-up sequence needs it.
    virtual void VerificaAtualizacao() {}
    virtual void IniciaAudio(); // frmvavizidez_audio.cpp

    // ---- Button grid, pressing a button, play sequence (frmvavizidez_grade.cpp,
    // frmvavizidez_toca.cpp, frmvavizidez_sequencia.cpp) ----------------------------------------

    // Per-button lists, indexed by grid position (0 = first row of the buttons query). After a
    // build each holds exactly one entry per button; a null entry is "none". The guarded pointers
    // read as null once the grid that owned the object is gone.
    QList<QPointer<TBotaoGradiente>> ArrayBotao;
    QList<QPointer<TProgressoGradiente>> ArrayProgressao; // set while the button is active
    QList<QPointer<TZarpoPlayer>> ArrayWaveOut;           // the button's own player, or none
    QList<QPointer<QTimer>> ArrayTimer;                   // the button's progress timer, or none

    int BotaoAtual = 0;       // position of the button most recently started or faded out
    QString Hora;             // the time text read at the latest time-check step (HH:mm:ss)
    int ContadorPlaylist = 0; // number of marked buttons; the highest sequence number
    bool PlaySeq = false;     // the sequence is running
    int nPerfilSelecinado = -1; // profile selected when the profile list got the focus

    virtual void ProcessaBotoes();
    virtual void PosicionaBotoes(int columns);
    void CarregaImagensSequencia();
    void PreparaArrays();
    void CriaBotao(int Index);
    void AdicionaIcone(const QString& arquivo, int indice, QList<QImage>& lista);

    void BotaoClick(TBotaoGradiente* Sender);
    void ActionExecute(QAction* Sender);
    void TocaBotao(int p);
    void CriaProgressao(int p, TBotaoGradiente* botao);
    void TimerProgressaoTimer(QTimer* Sender);
    void PlayerStart(QObject* Sender);
    void PlayerStop(QObject* Sender);
    void TocaHoraCerta(int p, TBotaoGradiente* botao, const QString& pastaHora);

    void BPlaySeqClick();
    void BLimpaSeqClick();

    // The grid's content: the widget inside the scroll box Vidizared that carries the buttons
    // and their bars. Replaced by every build.
    QWidget* gradeBotoes() const { return m_grade; }
    // True while the button at p has its progress bar (it is active).
    bool botaoAtivo(int p) const;

    // ---- Audio start-up and device list (frmvavizidez_audio.cpp) -------------------------------

    // The template of the button players. It never plays: every button's player copies its device
    // kind, device number, buffer length and spectrum settings. Created with the form's settings.
    TZarpoPlayer* ZarpoPlayerVavizidez = CriaZarpoPlayerVavizidez(this);
    // The device enumerator made by CarregaPlacas, kept for the program's life.
    std::shared_ptr<TZarpoDevice> FDevices;
    // Where CarregaPlacas's enumerator reads its device records; null: the audio layer itself.
    std::shared_ptr<DeviceInfoSource> FonteDispositivos;

    void CarregaPlacas();
    // The audio library's version as BASS_GetVersion reports it (2.4 in the high 16 bits).
    virtual std::uint32_t VersaoBASS() const;

    // ---- Editing from the grid (frmvavizidez_edicao.cpp) ---------------------------------------

    // The popup menu's items.
    QAction* ExcluirBoto1 = nullptr;
    QAction* AlterarBoto1 = nullptr;
    QAction* AlterarPosio1 = nullptr;
    QAction* AdicionarBoto1 = nullptr;

    // The control the popup menu was opened on: a grid button, or the grid background (the scroll
    // box) when it opened on no button. The grid's buttons keep Qt's default context-menu policy,
    // so a right click on any of them reaches the scroll box, which opens the menu.
    QPointer<QWidget> FAlvoPopup;
    void AbrePopupMenu1(QWidget* alvo, const QPoint& globalPos);

    void PopupMenu1Popup();
    void ExcluirBoto1Click();
    void AlterarBoto1Click();
    void AlterarPosio1Click();
    void AdicionarBoto1Click();
    void CBPerfilEnter();
    void CBPerfilClick();
    void BEditarPerfilClick();
    void BOpcoesClick();
    // Scrolls the grid back to its first row.
    void RolaParaTopo();

private:
    static TZarpoPlayer* CriaZarpoPlayerVavizidez(QObject* owner);
    // A right click on the grid, at a point of the scroll box's viewport.
    void MenuDaGrade(const QPoint& pos);
    // Connects the popup menu, the profile list and the two profile-strip buttons to their
    // handlers; called once by the constructor.
    void LigaEdicao();
    bool algumBotaoTocando() const;
    int posicaoDoAlvo() const;
    QString textoDe(const char* label) const;
    // Selects the profile in the list and moves the profiles dataset to it.
    void SelecionaPerfil(int pboCodigo);

    // ---- end of the audio and editing block ----------------------------------------------------

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Grid, press and sequence helpers.
    void MarcaSequencia(int p);
    void PressionaBotao(int p); // a press as a click makes it, without the marking check
    void TocaSequencia(int n);
    void VoltaParaOcioso(int p);
    void FimDoBotao(int p);
    void SilenciaGrade();
    void ApresentaBPlaySeq(bool tocando);
    int posicaoDe(QObject* owner) const;
    QWidget* m_grade = nullptr;
    QHash<QString, std::shared_ptr<PeResources>> m_iconFiles; // icon files read in one build

    std::unique_ptr<Ui::TFrmVavizidez> m_ui;
    bool m_shown = false;
};
