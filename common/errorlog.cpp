#include "errorlog.h"

#include "clock.h"
#include "programfolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>

namespace {

// The publisher's contact lines of the banner. Only their number and place are fixed; line 1
// carries the application title after the name.
const char* const kPublisher = "Zarpo Sistemas";
const char* const kPublisherContact =
    "Telefone: (00) 0000-0000 - E-mail: suporte@zarposistemas.example";
const char* const kPublisherStreet = "Rua dos Estúdios, 100 - Centro";
const char* const kPublisherCity = "CEP 00000-000 - São Paulo - SP";

QString applicationTitle()
{
    // The title as it is when the record is written: the display name when a GUI application
    // runs (it falls back to the application name), otherwise the application name.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::applicationDisplayName();
    return QCoreApplication::applicationName();
}

void addLine(QByteArray& out, const QString& line)
{
    out += line.toUtf8();
    out += "\r\n";
}

int writeRecord(const QString& tela, const QString& usuario, const QString& descricao,
                const QString& tipoErro, const QString& processo)
{
    const QString path = programFolder() + QStringLiteral("/Erros.log");
    QFile file(path);
    QByteArray head;
    if (file.exists()) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return -1;
        addLine(head, QString(62, QLatin1Char('-')));
        addLine(head, QString());
    } else {
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return -1;
        addLine(head, QString::fromUtf8(kPublisher) + QStringLiteral(" - ") + applicationTitle());
        addLine(head, QString::fromUtf8(kPublisherContact));
        addLine(head, QString::fromUtf8(kPublisherStreet));
        addLine(head, QString::fromUtf8(kPublisherCity));
        addLine(head, QString(62, QLatin1Char('=')));
        addLine(head, QString());
    }
    if (file.write(head) != head.size())
        return -1;

    // The date and time are taken once, when the record itself starts.
    const QString when = DataHoraLogErro(Clock::now());
    QByteArray record;
    addLine(record, QStringLiteral("Data/Hora............: ") + when);
    addLine(record, QStringLiteral("Tela...........: ") + tela);
    addLine(record, QStringLiteral("Usuario..........: ") + usuario);
    addLine(record, QStringLiteral("Tipo de Erro...........: ") + tipoErro);
    addLine(record, QStringLiteral("Descrição..........: ") + descricao);
    addLine(record, QStringLiteral("Processo....: ") + processo);
    addLine(record, QString());
    if (file.write(record) != record.size())
        return -1;
    if (!file.flush())
        return -1;
    file.close();
    return file.error() == QFileDevice::NoError ? 0 : -1;
}

} // namespace

QString DataHoraLogErro(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time().msecsSinceStartOfDay() != 0)
        text += QLatin1Char(' ') + when.time().toString(QStringLiteral("HH:mm:ss"));
    return text;
}

int GravaLogErro(const QString& Tela, const QString& Usuario, const QString& Descricao,
                 const QString& TipoErro, const QString& Processo)
{
    try {
        return writeRecord(Tela, Usuario, Descricao, TipoErro, Processo);
    } catch (...) {
        return -1;
    }
}
