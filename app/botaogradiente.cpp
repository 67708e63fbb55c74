/*
 * Hand-painted versions of a push button and a progress bar. The button's enter and leave events
 * set a hot flag and repaint it. paintEvent picks the pressed, hot or normal colours, fills a
 * vertical gradient, draws the picture taken by index from a shared image list, and wraps the
 * caption below it. The progress bar paints a white face, a light-blue filled part proportional to
 * its value, and the value as a percentage.
 */
#include "botaogradiente.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>

namespace {
constexpr int Margem = 4;
constexpr int Imagem = 32;
} // namespace

TBotaoGradiente::TBotaoGradiente(QWidget* parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);
    QFont f = font();
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    setFont(f);
}

void TBotaoGradiente::setImagens(const QList<QImage>* lista, int indice)
{
    // Only the pointer is kept, so the list must outlive the button or be replaced first.
    m_lista = lista;
    m_indice = indice;
    update();
}

QImage TBotaoGradiente::imagemAtual() const
{
    // A null list or an out-of-range index gives a null image, which paintEvent draws as no
    // picture.
    if (!m_lista || m_indice < 0 || m_indice >= m_lista->size())
        return {};
    return m_lista->at(m_indice);
}

void TBotaoGradiente::enterEvent(QEnterEvent* e)
{
    m_quente = true;
    update();
    QPushButton::enterEvent(e);
}

void TBotaoGradiente::leaveEvent(QEvent* e)
{
    m_quente = false;
    update();
    QPushButton::leaveEvent(e);
}

void TBotaoGradiente::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Shrinking by one pixel keeps the one-pixel drawRect border inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    // Pressed takes priority over hot.
    const Cores& c = isDown() ? CoresPressionado : (m_quente ? CoresQuente : CoresNormal);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, c.inicio);
    g.setColorAt(1.0, c.fim);
    p.fillRect(r, g);
    p.setPen(m_quente || hasFocus() ? BordaQuente : QColor(160, 160, 160));
    p.drawRect(r);

    // The picture above the caption, both centred; the caption wraps below the picture.
    const QImage img = imagemAtual();
    int top = Margem;
    if (!img.isNull()) {
        // Each side is capped at 32 and the image is stretched into the target, so a 48x20 image
        // is drawn at 32x20.
        const QSize s = img.size().boundedTo(QSize(Imagem, Imagem));
        const QRect target(QPoint((width() - s.width()) / 2, Margem), s);
        p.drawImage(target, img);
        // For a 32-pixel-high picture, bottom() is 4+32-1=35, so the caption starts at 38.
        top = target.bottom() + 3;
    }
    p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : QColor(128, 128, 128));
    p.setFont(font());
    p.drawText(QRect(Margem, top, width() - 2 * Margem, height() - top - Margem),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

TProgressoGradiente::TProgressoGradiente(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

void TProgressoGradiente::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, Qt::white);
    g.setColorAt(1.0, Qt::white);
    p.fillRect(r, g);
    const int span = maximum() - minimum();
    // For the range 0–100, a value of 25 and r.width() 199, the fill is 25*199/100=49 pixels; an
    // empty range fills nothing.
    const int done = span > 0 ? (value() - minimum()) * r.width() / span : 0;
    if (done > 0)
        p.fillRect(QRect(r.left(), r.top(), done, r.height()), azul());
    p.setPen(azul());
    p.drawRect(r);
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, QString::number(value()) + QLatin1Char('%'));
}
