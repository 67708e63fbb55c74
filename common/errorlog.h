#pragma once

#include <QDateTime>
#include <QString>

// Appends one record to "Erros.log" in the program folder. A new file starts with the publisher's
// banner; every later record is set off by a line of 62 hyphens and an empty line. The file is
// UTF-8 with CR LF line ends and only ever grows.
//
// Returns 0 after a successful write and -1 when any step failed (read-only folder, locked file,
// full disk); it never throws and never shows anything. After a failure the record may be partly
// written.
int GravaLogErro(const QString& Tela, const QString& Usuario, const QString& Descricao,
                 const QString& TipoErro, const QString& Processo);

// The date and time of a record: the system's short date format, a blank and the time as
// HH:mm:ss. At exactly midnight the time (and the blank) is left out.
QString DataHoraLogErro(const QDateTime& when);
