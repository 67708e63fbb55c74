#include "frmvavizidez.h"

#include "ui_frmvavizidez.h"

#include "dm.h"
#include "peresources.h"
#include "programfolder.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QTimer>

namespace {
const QString StoredCaption = QStringLiteral("Zarpo Vidizared");
constexpr int IconTimerMs = 200;
constexpr int LastIconIndex = 500;
} // namespace

TFrmVavizidez::TFrmVavizidez(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TFrmVavizidez>())
{
    m_ui->setupUi(this);
    setWindowTitle(StoredCaption);

    TimerIcones = new QTimer(this);
    TimerIcones->setInterval(IconTimerMs);
    TimerIcones->setSingleShot(true);
    connect(TimerIcones, &QTimer::timeout, this, &TFrmVavizidez::TimerIconesTimer);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    for (const auto& [name, text] : {std::pair{"ExcluirBoto1", "Excluir Botão"},
                                     std::pair{"AlterarBoto1", "Alterar Botão"},
                                     std::pair{"AlterarPosio1", "Alterar Posição"}}) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
    }
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Adicionar Botão"))->setObjectName(QStringLiteral("AdicionarBoto1"));

    IdHTTP1 = new QNetworkAccessManager(this);

    // The grid starts empty; ProcessaBotoes replaces this content at every build.
    m_grade = m_ui->VidizaredConteudo;
    ApresentaBPlaySeq(false);
    connect(m_ui->BPlaySeq, &QToolButton::clicked, this, &TFrmVavizidez::BPlaySeqClick);
    connect(m_ui->BLimpaSeq, &QToolButton::clicked, this, &TFrmVavizidez::BLimpaSeqClick);
    LigaEdicao(); // popup menu, profile list and profile-strip buttons (frmvavizidez_edicao.cpp)

    // The profile list shows PBO_DESCRICAO of the profiles dataset, keyed by PBO_CODIGO.
    if (DM) {
        Dataset* profiles = DM->DS_PerfilBotoes;
        m_ui->CBPerfil->setModel(profiles->model());
        connect(profiles, &Dataset::rowsChanged, this, [this, profiles] {
            const int col = profiles->fieldIndex(QStringLiteral("PBO_DESCRICAO"));
            if (col >= 0)
                m_ui->CBPerfil->setModelColumn(col);
        });
        emit profiles->rowsChanged();
    }
}

TFrmVavizidez::~TFrmVavizidez() = default;

void TFrmVavizidez::FormCreate()
{
    FFechar = false;
    show(); // runs FormShow now, before creation finishes
    if (!m_shown)
        return; // the audio start-up failed: the stored caption stays
    const QString version =
        DM && DM->TB_Configuracao->active() ? DM->TB_Configuracao->asString(QStringLiteral("CFG_VERSAO")) : QString();
    const QString title = StoredCaption + QStringLiteral(" - ") + version;
    QApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
}

void TFrmVavizidez::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_shown && !e->spontaneous())
        FormShow();
}

void TFrmVavizidez::FormShow()
{
    if (DM && DM->Q_PerfilBotoes->active() && !DM->Q_PerfilBotoes->isEmpty())
        selectProfile(DM->Q_PerfilBotoes->asInteger(QStringLiteral("PBO_CODIGO")));
    m_ui->CBPerfil->resize(std::max(0, m_ui->PPerfil->width() - 45), m_ui->CBPerfil->height());
    ArquivoUnico = true;
    try {
        VerificaAtualizacao();
    } catch (...) {
        // The version check never stops the start.
    }
    try {
        IniciaAudio();
    } catch (const std::exception&) {
        return; // wrong audio library: no maximised window, no grid
    }
    m_shown = true;
    // Without a window manager (a bare X server) maximising does nothing: fill the screen.
    if (screen())
        setGeometry(screen()->availableGeometry());
    showMaximized();
    TimerIcones->start();
}

void TFrmVavizidez::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

void TFrmVavizidez::FormResize()
{
    if (FFechar)
        return;
    const int size = DM && DM->Q_PerfilBotoes->active() && !DM->Q_PerfilBotoes->isEmpty()
                         ? DM->Q_PerfilBotoes->asInteger(QStringLiteral("PBO_TAMANHO"))
                         : 0;
    // No profile, or a grid narrower than one button: no column.
    const int columns = size > 0 ? (m_ui->Vidizared->width() - 21) / size : 0;
    PosicionaBotoes(columns);
    m_ui->CBPerfil->resize(std::max(0, m_ui->PPerfil->width() - 45), m_ui->CBPerfil->height());
}

void TFrmVavizidez::closeEvent(QCloseEvent* e)
{
    FormClose();
    e->accept();
}

void TFrmVavizidez::FormClose()
{
    // Closing ends the program. Nothing is written to the database on the way out: every change
    // was committed when it was made.
    FFechar = true;
    QCoreApplication::exit(0);
}

void TFrmVavizidez::TimerIconesTimer()
{
    TimerIcones->stop();
    QCoreApplication::processEvents();
    CarregaIconesDllParaImageList(ImageBotoesIcones);
    try {
        ProcessaBotoes();
    } catch (...) {
        // A failed grid build leaves the grid as it is; the window stays usable.
    }
}

void TFrmVavizidez::CarregaIconesDllParaImageList(QList<QImage>& list)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const PeResources lib(programFolderWithSeparator() + QStringLiteral("Icones.dll"));
    for (int i = 0; i <= LastIconIndex && i < lib.iconCount(); ++i) {
        const QImage img = lib.iconImage(i, QSize(32, 32));
        if (!img.isNull())
            list.append(img);
    }
    QApplication::restoreOverrideCursor();
}

int TFrmVavizidez::selectedProfile() const
{
    const int row = m_ui->CBPerfil->currentIndex();
    if (!DM || row < 0)
        return -1;
    Dataset* p = DM->Q_PerfilBotoes;
    return p->valueAt(row, p->fieldIndex(QStringLiteral("PBO_CODIGO"))).toInt();
}

void TFrmVavizidez::selectProfile(int pboCodigo)
{
    if (!DM)
        return;
    Dataset* p = DM->Q_PerfilBotoes;
    const int col = p->fieldIndex(QStringLiteral("PBO_CODIGO"));
    for (int r = 0; r < p->recordCount(); ++r) {
        if (p->valueAt(r, col).toInt() == pboCodigo) {
            m_ui->CBPerfil->setCurrentIndex(r);
            return;
        }
    }
    m_ui->CBPerfil->setCurrentIndex(-1);
}
