#pragma once

#include <QString>
#include <QVariant>

// Text routines shared by the window and the dialogs. None keeps state between calls.

// Folds the Portuguese accented letters (and the ordinal indicators º and ª) to plain letters,
// case by case. Letters outside that set (è, ñ, ...) are left as they are.
QString RemoveAcentos(const QString& texto);

// The first character in upper case when it is one of a to z (accented letters stay as they
// are), followed by the rest unchanged.
QString PrimeiraMaiuscula(const QString& texto);

// A when the flag is set, B otherwise.
QVariant EscolheValor(bool flag, const QVariant& A, const QVariant& B);
