#include "texts.h"

#include <array>
#include <utility>

namespace {

// Applied in this order. The replacements are plain ASCII, so the order cannot change a result,
// but it is kept as the table reads (down each column, then the next column).
// clang-format off
constexpr std::array<std::pair<char16_t, char16_t>, 28> kAcentos{{
    // a and A
    {u'à', u'a'}, {u'â', u'a'}, {u'á', u'a'}, {u'ã', u'a'},
    {u'Ã', u'A'}, {u'Á', u'A'}, {u'Â', u'A'}, {u'À', u'A'},
    // e, E, i and I
    {u'é', u'e'}, {u'ê', u'e'}, {u'Ê', u'E'}, {u'É', u'E'}, {u'í', u'i'}, {u'Í', u'I'},
    // o and O
    {u'õ', u'o'}, {u'ô', u'o'}, {u'ó', u'o'}, {u'Õ', u'O'}, {u'Ó', u'O'}, {u'Ô', u'O'},
    // u, U, c, C and the ordinal indicators
    {u'ú', u'u'}, {u'ü', u'u'}, {u'Ú', u'U'}, {u'Ü', u'U'},
    {u'ç', u'c'}, {u'Ç', u'C'}, {u'º', u'o'}, {u'ª', u'a'},
}};
// clang-format on

} // namespace

QString RemoveAcentos(const QString& texto)
{
    QString result = texto;
    for (const auto& [from, to] : kAcentos)
        result.replace(QChar(from), QChar(to), Qt::CaseSensitive);
    return result;
}

QString PrimeiraMaiuscula(const QString& texto)
{
    if (texto.isEmpty())
        return texto;
    QString result = texto;
    const char16_t first = result.at(0).unicode();
    if (first >= u'a' && first <= u'z')
        result[0] = QChar(char16_t(first - u'a' + u'A'));
    return result;
}

QVariant EscolheValor(bool flag, const QVariant& A, const QVariant& B)
{
    return flag ? A : B;
}
