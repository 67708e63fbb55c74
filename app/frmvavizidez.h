#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QWidget>
#include <memory>

class QAction;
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
    virtual void IniciaAudio() {}
    virtual void ProcessaBotoes() {}
    virtual void PosicionaBotoes(int columns) { Q_UNUSED(columns); }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::unique_ptr<Ui::TFrmVavizidez> m_ui;
    bool m_shown = false;
};
