#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QProgressBar>
#include <QPushButton>

// A grid button: a push button with a vertical gradient face, a picture above its caption and a
// hot (mouse-over) look. Besides its caption it carries what the window needs to play it: the
// target (a file path, or the markers "HORA CERTA" and "TEMPERATURA"), the time-check folder of
// an hour button and its place in the play sequence.
class TBotaoGradiente : public QPushButton
{
    Q_OBJECT
public:
    explicit TBotaoGradiente(QWidget* parent = nullptr);

    QString Alvo;      // what the button plays; empty when nothing could be found
    QString PastaHora; // time-check folder of an hour button; empty otherwise
    int Sequencia = 0; // 0: not marked; 1, 2, ...: place in the play sequence

    // The picture comes from an image list by index, as with the icon lists of the window. An
    // index the list does not have shows no picture.
    void setImagens(const QList<QImage>* lista, int indice);
    const QList<QImage>* Imagens() const { return m_lista; }
    int ImageIndex() const { return m_indice; }
    // The picture shown now (null when none).
    QImage imagemAtual() const;

    struct Cores
    {
        QColor inicio, fim;
    };
    Cores CoresNormal{QColor(255, 255, 255), QColor(214, 222, 235)};
    Cores CoresPressionado{QColor(202, 216, 245), QColor(202, 216, 245)};
    Cores CoresQuente{QColor(202, 216, 245), QColor(202, 216, 245)};
    QColor BordaQuente{143, 171, 243};

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    const QList<QImage>* m_lista = nullptr;
    int m_indice = -1;
    bool m_quente = false;
};

// The progress bar of an active button: smooth, 0 to 100 with its value in bold, white gradient
// background, the progress part and the border in one light blue.
class TProgressoGradiente : public QProgressBar
{
    Q_OBJECT
public:
    explicit TProgressoGradiente(QWidget* parent = nullptr);
    static QColor azul() { return QColor(143, 171, 243); }

protected:
    void paintEvent(QPaintEvent* e) override;
};
